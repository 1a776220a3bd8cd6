// The COM-name readers and the catalogue's platform-free helpers: one parser, the limits each
// reader keeps, the entry endings the port lists rely on, and ASCII case folding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/AsciiText.h"
#include "serial/ComName.h"
#include "serial/PortCatalogue.h"

namespace {

// A text, the number of digits the reader allows, and the number expected; -1 stands for no COM
// name.
struct CParseCase {
    const char* name;
    std::size_t nMaxDigits;
    int nExpected;
};

class ParseComNameTest : public ::testing::TestWithParam<CParseCase> {};

TEST_P(ParseComNameTest, ReadsComNamesWithinTheirLimit) {
    EXPECT_EQ(ParseComName(GetParam().name, GetParam().nMaxDigits), GetParam().nExpected)
        << GetParam().name << " with at most " << GetParam().nMaxDigits << " digits";
}

// The limit counts digits as written, leading zeros included: "COM000001" has six and fails the
// registry's five, although its value is 1. The value has a limit of its own: "COM2147483648"
// keeps to ten digits but is one more than INT_MAX. COM0 is read as 0 here, and it is for the
// callers to refuse it. The full-width name is split into two literals because the hex escape
// would otherwise take the "1" as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseComNameTest,
    ::testing::Values(
        CParseCase{"COM1", kAnyComDigits, 1}, CParseCase{"com12", kAnyComDigits, 12},
        CParseCase{"cOm7", kRegistryComDigits, 7}, CParseCase{"COM007", kRegistryComDigits, 7},
        CParseCase{"COM0", kRegistryComDigits, 0}, CParseCase{"COM", kAnyComDigits, -1},
        CParseCase{"", kAnyComDigits, -1}, CParseCase{"COM-1", kAnyComDigits, -1},
        CParseCase{"COM+1", kAnyComDigits, -1}, CParseCase{"COM 1", kAnyComDigits, -1},
        CParseCase{" COM1", kAnyComDigits, -1}, CParseCase{"COM1 ", kAnyComDigits, -1},
        CParseCase{"COM1x", kAnyComDigits, -1}, CParseCase{"LPT1", kAnyComDigits, -1},
        CParseCase{"CON1", kAnyComDigits, -1},
        // Full-width letters are no COM name, whatever the locale.
        CParseCase{"\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD"
                   "1",
                   kAnyComDigits, -1},
        // The registry's lines: COM1 to COM99999, five digits at most.
        CParseCase{"COM99999", kRegistryComDigits, 99999},
        CParseCase{"COM100000", kRegistryComDigits, -1},
        CParseCase{"COM000001", kRegistryComDigits, -1},
        // Names the port objects resolve: nine digits.
        CParseCase{"COM999999999", kResolvedComDigits, 999999999},
        CParseCase{"COM0000000001", kResolvedComDigits, -1},
        // Names the tools take: ten digits, up to INT_MAX.
        CParseCase{"COM0000000001", kToolComDigits, 1},
        CParseCase{"COM2147483647", kToolComDigits, 2147483647},
        CParseCase{"COM2147483648", kToolComDigits, -1},
        CParseCase{"COM99999999999", kToolComDigits, -1},
        // Entry endings: any number of digits, still no more than INT_MAX.
        CParseCase{"COM000000000000000012", kAnyComDigits, 12},
        CParseCase{"COM99999999999999999999999", kAnyComDigits, -1}));

// Here 0 means no usable number, where ParseComName gives -1. COM0, a value above INT_MAX and a
// device path thus give the same answer.
TEST(ComNumberFromNameTest, TakesComNamesFromOneOnly) {
    EXPECT_EQ(ComNumberFromName("COM5"), 5);
    EXPECT_EQ(ComNumberFromName("com05"), 5);
    EXPECT_EQ(ComNumberFromName("COM2147483647"), 2147483647);
    EXPECT_EQ(ComNumberFromName("COM2147483648"), 0);
    EXPECT_EQ(ComNumberFromName("COM0"), 0);
    EXPECT_EQ(ComNumberFromName("/dev/ttyS0"), 0);
    EXPECT_EQ(ComNumberFromName(""), 0);
}

// An entry as a port list shows it, with the two things read from it.
struct CEntryCase {
    const char* text;
    // 0 if the entry ends in no usable COM number.
    int nExpected;
    const char* portName;  ///< what the registration opens for the entry
};

class EntryTest : public ::testing::TestWithParam<CEntryCase> {};

TEST_P(EntryTest, NumberAndPortNameComeFromTheLastComEnding) {
    EXPECT_EQ(ComNumberFromEntry(GetParam().text), GetParam().nExpected) << GetParam().text;
    EXPECT_EQ(PortNameFromEntry(GetParam().text), GetParam().portName) << GetParam().text;
}

// The number and the name can part ways. "Port (COM3x)" has the right ending but no number, so it
// gives 0 and still the name "COM3x". Without "(COM" or a closing bracket at the very end, the
// whole entry is the name, as for "Port (COM7) spare". Of two endings the last counts: "Bridge
// (COM4) (COM5)" gives 5. A "COM" outside the brackets does not mislead the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryTest,
    ::testing::Values(CEntryCase{"Stage Controller Usb Cdc Port (COM12)", 12, "COM12"},
                      CEntryCase{"Stage Controller Usb Cdc Port(COM12)", 12, "COM12"},
                      CEntryCase{"Port(COM100)", 100, "COM100"},
                      CEntryCase{"USB-COM adapter (COM3)", 3, "COM3"},
                      CEntryCase{"COM-Link Adapter (COM5)", 5, "COM5"},
                      CEntryCase{"Bridge (COM4) (COM5)", 5, "COM5"},
                      CEntryCase{"Printer (LPT1)", 0, "Printer (LPT1)"},
                      CEntryCase{"Port (COM)", 0, "COM"}, CEntryCase{"Port (COM3", 0, "Port (COM3"},
                      CEntryCase{"Port (COM3x)", 0, "COM3x"}, CEntryCase{"Port (COM0)", 0, "COM0"},
                      CEntryCase{"Port (COM2147483648)", 0, "COM2147483648"},
                      // The system writes "(COM" in capitals; the search is case-sensitive.
                      CEntryCase{"Port (com3)", 0, "Port (com3)"},
                      CEntryCase{"Port (COM7) spare", 0, "Port (COM7) spare"},
                      CEntryCase{"/dev/ttyACM0", 0, "/dev/ttyACM0"}, CEntryCase{"", 0, ""}));

TEST(ResolvePortNameTest, DevicePathsAsTheyAreComNamesThroughTheResolver) {
    std::vector<int> asked;
    const CPortResolver resolver = [&asked](int n) -> CResult<std::string> {
        // Noted before the number is judged, so refused numbers show in the list too.
        asked.push_back(n);
        if (n <= 0) {
            return CStatus(ECause::BadFormat, "no number");
        }
        return "device" + std::to_string(n);
    };
    // The resolver gets the number and not the text: "com07" arrives as 7.
    EXPECT_EQ(ResolvePortName("com07", resolver).Value(), "device7");
    EXPECT_EQ(ResolvePortName("./ports/update", resolver).Value(), "./ports/update");
    const CResult<std::string> zero = ResolvePortName("COM0", resolver);
    // A failed result has an empty value; its text is the resolver's own, passed on unchanged.
    EXPECT_EQ(zero.Value(), "");
    EXPECT_EQ(zero.Text(), "no number");  // COM0 is the resolver's to judge
    // The device path between the two COM names did not reach the resolver.
    EXPECT_EQ(asked, (std::vector<int>{7, 0}));

    const CResult<std::string> bad = ResolvePortName("COM1x", resolver);
    EXPECT_EQ(bad.Value(), "");
    EXPECT_EQ(bad.Cause(), ECause::BadFormat);
    EXPECT_EQ(bad.Text(), "'COM1x' is neither COMn nor a device path");
    // Ten digits are one more than a resolved name may have, so the name is refused although its
    // value is 1. The count below shows that neither bad name reached the resolver.
    EXPECT_EQ(ResolvePortName("COM0000000001", resolver).Value(), "");
    EXPECT_EQ(asked.size(), 2u);
}

// A port without a number has nCom 0, which a plain ascending sort would put first; it must come
// last. Ports with equal numbers keep their order, so "b (COM9)" stays before "d (COM9)".
TEST(SortByComNumberTest, NumbersAscendingThenPortsWithoutOneInTheirOrder) {
    const auto port = [](int n, const char* entry) {
        CPortInfo info;
        info.nCom = n;
        info.strEntry = entry;
        return info;
    };
    std::vector<CPortInfo> ports = {port(10, "a (COM10)"),  port(0, "odd (COM) 1"),
                                    port(9, "b (COM9)"),    port(1, "c (COM1)"),
                                    port(0, "odd (COM) 2"), port(9, "d (COM9)")};
    SortByComNumber(ports);
    std::vector<std::string> entries;
    for (const CPortInfo& info : ports) {
        entries.push_back(info.EntryText());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"c (COM1)", "b (COM9)", "d (COM9)", "a (COM10)",
                                                 "odd (COM) 1", "odd (COM) 2"}));
}

TEST(AsciiTextTest, FoldsTheAsciiLettersOnly) {
    EXPECT_EQ(LowerAscii('A'), 'a');
    EXPECT_EQ(LowerAscii('Z'), 'z');
    EXPECT_EQ(UpperAscii('m'), 'M');
    // "@" and "[" stand directly before "A" and after "Z" in ASCII, so they catch a letter range
    // that is one too wide.
    EXPECT_EQ(LowerAscii('@'), '@');
    EXPECT_EQ(LowerAscii('['), '[');
    // Latin-1 capital A with diaeresis, a UTF-8 lead byte and a code-page-932 lead byte stay.
    EXPECT_EQ(LowerAscii('\xC4'), '\xC4');
    EXPECT_EQ(UpperAscii('\xE4'), '\xE4');
    EXPECT_EQ(LowerAscii('\x82'), '\x82');

    EXPECT_TRUE(EqualNoCase("Application", "aPPLICATION"));
    // Equal texts must also have equal lengths.
    EXPECT_FALSE(EqualNoCase("COM", "COM "));
    EXPECT_FALSE(EqualNoCase("\xC3\xA9", "\xC3\x89"));  // é and É: not ASCII
    EXPECT_TRUE(StartsWithNoCase("STAGE controller (COM1)", "Stage Controller"));
    // A text shorter than the prefix does not match, even if it agrees as far as it goes.
    EXPECT_FALSE(StartsWithNoCase("Stage", "Stage Controller"));

    // Ordered by plain bytes, the capitals "A" and "C" would both come before "a" and "b". With
    // the case ignored, the two entries with "a" stand together and their COM numbers decide.
    std::vector<std::string> entries = {"b (COM2)", "A (COM1)", "a (COM3)", "C (COM4)"};
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
    EXPECT_EQ(entries, (std::vector<std::string>{"A (COM1)", "a (COM3)", "b (COM2)", "C (COM4)"}));
}

}  // namespace
