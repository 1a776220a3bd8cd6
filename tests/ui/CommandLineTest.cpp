/*
 * Runs argument lists through CheckCommandLine and compares the exit status, the message and the
 * converted values with one table row each. Starts and Fails build the rows, which hold
 * placeholders instead of paths because the temporary folder exists only while a case runs. The
 * test body makes that folder, expands the placeholders and looks at the converted values only for
 * rows that start the program.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/StringTable.h"
#include "tests/support/TestSupport.h"
#include "ui/CommandLine.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;

// "{file}" and "{other}" stand for existing files, "{dir}" for an existing directory and
// "{missing}" for a path with nothing behind it, all in a fresh folder.
struct CCase {
    const char* name;
    std::vector<std::string> arguments;
    // 0 lets the program start. In the table a bad option value gives -1 and an argument that
    // cannot be opened as a file gives -2.
    int nResult;
    unsigned nMessageId;
    // The converted values, looked at only when the program starts.
    int nMode;
    std::uint32_t dwStartAddress;
    int nComPort;
    std::string strFilePath;
};

/// A command line that lets the program start, with the values it converts.
CCase Starts(const char* name, std::vector<std::string> arguments, int nMode = kWriteModeNone,
             std::uint32_t dwStartAddress = 0, int nComPort = -1, std::string strFilePath = "") {
    // The two zeros are the result and the message number, where 0 stands for no message and an
    // empty status text.
    return {name,  std::move(arguments), 0,        0,
            nMode, dwStartAddress,       nComPort, std::move(strFilePath)};
}

/// A command line that ends the program with `nResult` and message `nMessageId`.
CCase Fails(const char* name, std::vector<std::string> arguments, int nResult,
            unsigned nMessageId) {
    // The values after the message number only fill the struct: the test skips them when the
    // result is not 0.
    return {name, std::move(arguments), nResult, nMessageId, kWriteModeNone, 0, -1, ""};
}

// Replaces a placeholder only when it is the whole argument. Other text, the empty string
// included, comes back unchanged, so a row without a file also expects an empty path.
std::string Expand(const std::string& text, const fs::path& folder) {
    if (text == "{file}") {
        return (folder / "image.fwu").string();
    }
    if (text == "{other}") {
        return (folder / "other.fwu").string();
    }
    if (text == "{dir}") {
        return (folder / "folder").string();
    }
    if (text == "{missing}") {
        return (folder / "absent.fwu").string();
    }
    return text;
}

class CommandLineTest : public ::testing::TestWithParam<CCase> {};

TEST_P(CommandLineTest, JudgesTheArguments) {
    const CCase& c = GetParam();
    CTempDir dir;
    dir.Write("image.fwu", ":00000001FF\n");
    dir.Write("other.fwu", "S9030000FC\n");
    fs::create_directory(dir.Path() / "folder");
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
        arguments.push_back(Expand(argument, dir.Path()));
    }

    const CCommandLineInfo info = CheckCommandLine(arguments);

    EXPECT_EQ(CommandLineExitStatus(info), c.nResult);
    EXPECT_EQ(info.status.Text(), c.nMessageId == 0 ? "" : LoadText(c.nMessageId));
    EXPECT_EQ(info.nMessageId, c.nMessageId);
    if (c.nResult == 0) {
        EXPECT_EQ(info.nMode, c.nMode);
        EXPECT_EQ(info.dwStartAddress, c.dwStartAddress);
        EXPECT_EQ(info.nComPort, c.nComPort);
        // Expanded in the same folder as the arguments, so LaterFileReplacesEarlier must end up
        // with image.fwu and not other.fwu.
        EXPECT_EQ(info.strFilePath, Expand(c.strFilePath, dir.Path()));
    }
}

constexpr int kChip = kWriteModeChip;
constexpr int kAddress = kWriteModeAddress;
constexpr int kNone = kWriteModeNone;
constexpr unsigned kMode = IDS_BAD_MODE_OPTION;
constexpr unsigned kAddr = IDS_BAD_ADDRESS_OPTION;
constexpr unsigned kCom = IDS_BAD_COM_OPTION;
constexpr unsigned kFile = IDS_FILE_OPEN_ERROR;

// An option takes the next argument as its value even when that looks like an option, so /M
// followed by /S is a bad mode, while /M or /C at the very end without a value is ignored. The
// first error from the left decides: /Mx before a missing file gives -1, the reverse order -2.
// Port 99999999999 does not fit an int and becomes INT_MAX. The row names become test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Starts("NoArguments", {}), Starts("ModeInSameArgument", {"/Mchip"}, kChip),
        Starts("ModeInNextArgument", {"/M", "chip"}, kChip),
        Starts("DashModeInSameArgument", {"-Maddress"}, kAddress),
        Starts("DashModeInNextArgument", {"-M", "address"}, kAddress),
        Fails("ModeCapitalised", {"/MChip"}, -1, kMode),
        Fails("ModeUpperCase", {"/M", "CHIP"}, -1, kMode),
        Fails("ModeWithTrailingText", {"/Mchips"}, -1, kMode),
        Fails("LowerCaseOptionIsAFile", {"/mchip"}, -2, kFile),
        Starts("StartAddressInSameArgument", {"/SFFF80000"}, kNone, 0xFFF80000u),
        Starts("StartAddressInNextArgument", {"/S", "fff80000"}, kNone, 0xFFF80000u),
        Fails("StartAddressWithPrefix", {"/S0x10"}, -1, kAddr),
        Fails("StartAddressEmpty", {"/S", ""}, -1, kAddr),
        Starts("PortInSameArgument", {"/C3"}, kNone, 0, 3),
        Starts("DashPortInNextArgument", {"-C", "12"}, kNone, 0, 12),
        Starts("NegativePort", {"/C-1"}, kNone, 0, -1),
        Starts("PortValueMayStartWithDash", {"-C", "-5"}, kNone, 0, -5),
        Starts("HugePortIsClamped", {"/C99999999999"}, kNone, 0, INT_MAX),
        Fails("PortWithLetter", {"/C3a"}, -1, kCom),
        Fails("OptionTakenAsModeValue", {"/M", "/S"}, -1, kMode), Starts("ModeLast", {"/M"}),
        Starts("PortLastAfterValidOptions", {"/Mchip", "/C"}, kChip),
        Starts("ExistingFile", {"{file}"}, kNone, 0, -1, "{file}"),
        Fails("Directory", {"{dir}"}, -2, kFile), Fails("MissingFile", {"{missing}"}, -2, kFile),
        Starts("AllOptionsAndFile", {"-M", "address", "/S1000", "-C", "7", "{file}"}, kAddress,
               0x1000u, 7, "{file}"),
        Starts("LaterFileReplacesEarlier", {"{other}", "/Mchip", "{file}"}, kChip, 0, -1, "{file}"),
        Fails("FirstErrorCountsBadValue", {"/Mx", "{missing}"}, -1, kMode),
        Fails("FirstErrorCountsMissingFile", {"{missing}", "/Mx"}, -2, kFile),
        Fails("ValidOptionsBeforeBadPort", {"/Mchip", "/S10", "/Cx"}, -1, kCom)),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
