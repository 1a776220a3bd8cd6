#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ImageAssembly.h"
#include "tests/support/TestSupport.h"
#include "writer/Frame.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

// srec_cat, an independent implementation of both formats, writes random images; the blocks
// the reader hands out must give back exactly those bytes, each once, and nothing else.

namespace {

using corvanel::test::CImageAssembly;
using corvanel::test::CTempDir;
using corvanel::test::RunProgram;

const char* const kSrecCat = "/usr/bin/srec_cat";

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

struct COracleCase {
    const char* szName;
    std::vector<std::string> format;  // srec_cat output options
    std::uint32_t dwStart;            // write window, inclusive
    std::uint32_t dwEnd;
    bool bIntelHex;
    bool bStartAddress;  // also write a start address record before the end
};

// Test names, not bytes, in failure messages.
void PrintTo(const COracleCase& c, std::ostream* out) {
    *out << c.szName;
}

struct CPiece {
    std::uint32_t dwAddress;
    std::vector<std::uint8_t> data;
};

// Several disjoint pieces of random bytes inside the window; in a window wider than 64 KiB
// the first one straddles a 64 KiB boundary, where Intel HEX needs a new address record.
std::vector<CPiece> RandomPieces(std::mt19937& random, std::uint32_t start, std::uint32_t end) {
    const std::uint32_t span = end - start + 1;
    const std::uint32_t slots = 5;
    const std::uint32_t slot = span / slots;
    std::vector<CPiece> pieces;
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint32_t i = 0; i < slots; ++i) {
        std::uint32_t length = std::uniform_int_distribution<std::uint32_t>(1, 3000)(random);
        std::uint32_t offset =
            std::uniform_int_distribution<std::uint32_t>(0, slot - length)(random);
        if (i == 0 && slot > 0x10000u) {
            offset = 0x10000u - (start & 0xFFFFu) - 100u;
            length = 300;
        }
        CPiece piece{start + i * slot + offset, std::vector<std::uint8_t>(length)};
        for (std::uint8_t& b : piece.data) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

class SrecCatOracle
    : public ::testing::TestWithParam<std::tuple<COracleCase, int /* output block size */>> {};

TEST_P(SrecCatOracle, ReassembledBlocksAreTheImage) {
    if (!std::filesystem::exists(kSrecCat)) {
        GTEST_SKIP() << kSrecCat << " is not installed";
    }
    const auto& [c, blockSize] = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(blockSize) * 7919u + c.dwStart % 65521u);
    CTempDir dir;
    for (int round = 0; round < 3; ++round) {
        const std::vector<CPiece> pieces = RandomPieces(random, c.dwStart, c.dwEnd);
        std::vector<std::string> args = {kSrecCat};
        CImageAssembly expected;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string name = "piece" + std::to_string(i) + ".bin";
            dir.Write(name, std::string(pieces[i].data.begin(), pieces[i].data.end()));
            args.insert(args.end(), {(dir.Path() / name).string(), "-binary", "-offset",
                                     Hex(pieces[i].dwAddress)});
            ASSERT_TRUE(expected.Add(pieces[i].dwAddress, pieces[i].data));
        }
        const std::string image = (dir.Path() / "image.txt").string();
        args.insert(args.end(), {"-o", image});
        args.insert(args.end(), c.format.begin(), c.format.end());
        args.push_back("-Output_Block_Size=" + std::to_string(blockSize));
        if (c.bStartAddress) {
            args.push_back("-Execution_Start_Address=" + Hex(pieces[0].dwAddress));
        }
        ASSERT_EQ(RunProgram(args), 0) << "srec_cat failed";

        CImageReader reader(c.dwStart, c.dwEnd);
        ASSERT_TRUE(reader.Open(image));
        ASSERT_EQ(reader.CheckImage(), kResultOk) << corvanel::test::ReadFile(image);
        EXPECT_EQ(reader.GetFormat(), c.bIntelHex ? EImageFormat::IntelHex : EImageFormat::SRecord);
        CImageAssembly got;
        CBlock block;
        int result = kNextBlock;
        while ((result = reader.GetNextBlock(block)) == kNextBlock) {
            ASSERT_LE(block.nLength, c.bIntelHex ? std::size_t{57} : kMaxBlockData);
            // Through the frame codec, as a write would send it.
            std::vector<std::uint8_t> frame(kMaxFrame);
            frame.resize(
                MakeRecordData(frame.data(), block.dwAddress, block.byData.data(), block.nLength));
            EXPECT_TRUE(got.AddDataFrame(frame));
        }
        ASSERT_EQ(result, kNextEnd);
        EXPECT_EQ(got.GetOverlaps(), 0u);
        EXPECT_EQ(got.Compare(expected), "");
        EXPECT_EQ(reader.GetPosition(), reader.GetSize());
    }
}

const COracleCase kOracleCases[] = {
    {"IntelHexLinear", {"-intel", "-address-length=4"}, 0xFFF80000u, 0xFFFFDFFFu, true, false},
    {"IntelHexLinearWithStart",
     {"-intel", "-address-length=4"},
     0xFFF80000u,
     0xFFFFDFFFu,
     true,
     true},
    {"IntelHexSegmented", {"-intel", "-address-length=3"}, 0x00080000u, 0x000FDFFFu, true, false},
    {"IntelHexSegmentedWithStart",
     {"-intel", "-address-length=3"},
     0x00080000u,
     0x000FDFFFu,
     true,
     true},
    {"IntelHex16Bit", {"-intel", "-address-length=2"}, 0x00001000u, 0x0000EFFFu, true, false},
    {"S19",
     {"-motorola", "-address-length=2", "-disable=data-count"},
     0x1000u,
     0xEFFFu,
     false,
     true},
    {"S28",
     {"-motorola", "-address-length=3", "-disable=data-count"},
     0xF80000u,
     0xFFDFFFu,
     false,
     false},
    {"S37",
     {"-motorola", "-address-length=4", "-disable=data-count"},
     0xFFF80000u,
     0xFFFFDFFFu,
     false,
     true},
    {"S37WithoutEndRecord",
     {"-motorola", "-address-length=4", "-disable=data-count"},
     0xFFF80000u,
     0xFFFFDFFFu,
     false,
     false},
};

std::string OracleName(const ::testing::TestParamInfo<std::tuple<COracleCase, int>>& info) {
    return std::string(std::get<0>(info.param).szName) + "_" +
           std::to_string(std::get<1>(info.param));
}

// S-records carry at most 250 data bytes here (a frame's limit), Intel HEX records up to 255.
INSTANTIATE_TEST_SUITE_P(IntelHex, SrecCatOracle,
                         ::testing::Combine(::testing::ValuesIn(kOracleCases, kOracleCases + 5),
                                            ::testing::Values(16, 32, 64, 255)),
                         OracleName);
INSTANTIATE_TEST_SUITE_P(SRecord, SrecCatOracle,
                         ::testing::Combine(::testing::ValuesIn(kOracleCases + 5, kOracleCases + 9),
                                            ::testing::Values(16, 32, 64, 250)),
                         OracleName);

}  // namespace
