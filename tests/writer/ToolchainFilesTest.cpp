// Files as real tools write them: srec_cat's S-records with their count record, objcopy's
// output with what old editors and DOS tools add (a closing Ctrl-Z, blank lines, a byte-order
// mark). Each accepted variant must give exactly the frames of the file without the addition.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/writer/ReaderTestUtil.h"
#include "writer/Frame.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

using namespace corvanel::test;

const char* const kSrecCat = "/usr/bin/srec_cat";
const char* const kObjcopy = "/usr/bin/objcopy";

struct CReading {
    int nResult = kResultOk;
    std::vector<std::string> frames;
    CImageNote refusal;
};

CReading Read(const std::filesystem::path& path) {
    CReading reading;
    CImageReader reader(kWindowStart, kWindowEnd);
    if (!reader.Open(path.string())) {
        reading.nResult = 21;
        return reading;
    }
    reading.nResult = reader.CheckImage();
    reading.refusal = reader.GetRefusal();
    CBlock block;
    while (reading.nResult == kResultOk && reader.GetNextBlock(block) == kNextBlock) {
        std::uint8_t frame[kMaxFrame];
        reading.frames.push_back(HexBytes(
            frame, MakeRecordData(frame, block.dwAddress, block.byData.data(), block.nLength)));
    }
    return reading;
}

// The lines of a text, each with its own line end.
std::vector<std::string> SplitKeepingEnds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    return lines;
}

std::string InsertLine(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines = SplitKeepingEnds(text);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), line);
    std::string joined;
    for (const std::string& each : lines) {
        joined += each;
    }
    return joined;
}

struct CVariant {
    const char* szName;
    const char* szBase;  // the tool's output without the addition
    const char* szFrom;  // the tool's output the variant is made from
    std::function<std::string(const std::string&)> change;
    int nResult;               // kResultOk: the frames equal those of the base
    std::string strNote = {};  // the refusal's text otherwise
};

// Test names, not bytes, in failure messages.
void PrintTo(const CVariant& c, std::ostream* out) {
    *out << c.szName;
}

class ToolchainFile : public ::testing::TestWithParam<CVariant> {
  protected:
    void SetUp() override {
        for (const char* tool : {kSrecCat, kObjcopy}) {
            if (!std::filesystem::exists(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        std::mt19937 random(20261216u);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string binary(3000, '\0');
        for (char& c : binary) {
            c = static_cast<char>(byte(random));
        }
        const std::string bin = m_dir.Write("image.bin", binary).string();
        const std::string at = "0xFFF80000";
        ASSERT_EQ(RunProgram({kObjcopy, "-I", "binary", "-O", "ihex", "--change-addresses", at, bin,
                              Path("objcopy.hex")}),
                  0);
        ASSERT_EQ(RunProgram({kObjcopy, "-I", "binary", "-O", "srec", "--change-addresses", at, bin,
                              Path("objcopy.srec")}),
                  0);
        // srec_cat's default output carries an S5 count record.
        ASSERT_EQ(RunProgram({kSrecCat, bin, "-binary", "-offset", at, "-o", Path("srec_cat.srec"),
                              "-execution-start-address=" + at}),
                  0);
        ASSERT_EQ(RunProgram({kSrecCat, bin, "-binary", "-offset", at, "-o",
                              Path("srec_cat-nocount.srec"), "-disable=data-count",
                              "-execution-start-address=" + at}),
                  0);
    }

    std::string Path(const std::string& name) const { return (m_dir.Path() / name).string(); }

    CTempDir m_dir;
};

TEST_P(ToolchainFile, IsReadAsTheFileWithoutTheAddition) {
    const CVariant& c = GetParam();
    const CReading plain = Read(Path(c.szBase));
    ASSERT_EQ(plain.nResult, kResultOk) << plain.refusal.strText;
    ASSERT_GE(plain.frames.size(), 94u);  // 3000 bytes in records of 16 or 32

    const CReading variant = Read(m_dir.Write("variant", c.change(ReadFile(Path(c.szFrom)))));
    ASSERT_EQ(variant.nResult, c.nResult) << variant.refusal.strText;
    if (c.nResult == kResultOk) {
        EXPECT_EQ(variant.frames, plain.frames);
    } else {
        EXPECT_EQ(variant.refusal.strText, c.strNote);
    }
}

std::string Same(const std::string& text) {
    return text;
}

std::string ChangeS5Count(const std::string& text) {
    // srec_cat's count of 94 records (005E) as 93, with the record's checksum kept right.
    const std::size_t at = text.find("S503005E9E");
    return at == std::string::npos ? std::string("count record not found")
                                   : text.substr(0, at) + "S503005D9F" + text.substr(at + 10);
}

std::string Append(const std::string& text, const std::string& tail) {
    return text + tail;
}

const char* const kHex = "objcopy.hex";

const CVariant kVariants[] = {
    {"SrecCatWithItsCountRecord", "srec_cat-nocount.srec", "srec_cat.srec", Same, kResultOk},
    {"ObjcopyHexWithAClosingCtrlZ", kHex, kHex,
     [](const std::string& t) { return Append(t, "\x1A"); }, kResultOk},
    {"ObjcopyHexWithCtrlZsAndLineEnds", kHex, kHex,
     [](const std::string& t) { return Append(t, "\x1A\r\n\x1A"); }, kResultOk},
    {"ObjcopyHexWithABlankLineAtTheEnd", kHex, kHex,
     [](const std::string& t) { return Append(t, "\r\n"); }, kResultOk},
    {"ObjcopyHexWithBlankLinesInTheMiddle", kHex, kHex,
     [](const std::string& t) { return InsertLine(InsertLine(t, 100, "\r\n"), 50, " \t\r\n"); },
     kResultOk},
    {"ObjcopyHexWithAByteOrderMark", kHex, kHex,
     [](const std::string& t) { return "\xEF\xBB\xBF" + t; }, kResultOk},
    {"ObjcopyHexWithAllOfThem", kHex, kHex,
     [](const std::string& t) { return "\xEF\xBB\xBF" + InsertLine(t, 7, "\r\n") + "\r\n\x1A"; },
     kResultOk},
    {"ObjcopySRecordsWithABlankLineAndACtrlZ", "objcopy.srec", "objcopy.srec",
     [](const std::string& t) { return Append(t, "\n\x1A"); }, kResultOk},
    {"SrecCatWithAWrongCount", "srec_cat-nocount.srec", "srec_cat.srec", ChangeS5Count,
     kResultFormatError, "S5 count is 93, but 94 data records precede it"},
    {"ObjcopyHexWithRecordsAfterACtrlZ", kHex, kHex,
     [](const std::string& t) { return InsertLine(t, 150, "\x1A\r\n"); }, kResultFormatError,
     "Ctrl-Z (1Ah) at column 1 before the end of the file: a text-mode reader stops there and "
     "the records after it would be lost"},
};

std::string VariantName(const ::testing::TestParamInfo<CVariant>& info) {
    return info.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolchainFile, ::testing::ValuesIn(kVariants), VariantName);

}  // namespace
