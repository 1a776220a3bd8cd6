#include <gtest/gtest.h>

#include <string>

#include "app/Sha256.h"

namespace {

struct CVector {
    std::string strInput;
    const char* pszDigest;
};

TEST(Sha256Test, KnownDigests) {
    const CVector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const CVector& vector : vectors) {
        CSha256 hash;
        hash.Update(vector.strInput.data(), vector.strInput.size());
        EXPECT_EQ(CSha256::Hex(hash.Finish()), vector.pszDigest) << vector.strInput.size();
    }
}

TEST(Sha256Test, PiecesOfAnySizeGiveTheSameDigest) {
    std::string input;
    for (int i = 0; i < 1000; ++i) {
        input.push_back(static_cast<char>(i * 7));
    }
    CSha256 whole;
    whole.Update(input.data(), input.size());
    const auto expected = whole.Finish();
    for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 999u}) {
        CSha256 hash;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            hash.Update(input.data() + at, std::min(piece, input.size() - at));
        }
        EXPECT_EQ(hash.Finish(), expected) << piece;
    }
}

}  // namespace
