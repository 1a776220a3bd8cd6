#include "ui/CommandLine.h"

#include <climits>
#include <cstdlib>

#include "app/CommonProc.h"
#include "app/StringTable.h"

namespace {

/// What the next argument is.
enum class EExpect { OptionOrFile, Mode, StartAddress, ComPort };

struct COption {
    const char* szName;
    EExpect eValue;
};

// Compared in this order, on the argument's first two bytes.
constexpr COption kOptions[] = {
    {"/M", EExpect::Mode},         {"-M", EExpect::Mode},    {"/S", EExpect::StartAddress},
    {"-S", EExpect::StartAddress}, {"/C", EExpect::ComPort}, {"-C", EExpect::ComPort},
};

EExpect MatchOption(const std::string& argument) {
    for (const COption& option : kOptions) {
        if (argument.compare(0, 2, option.szName) == 0) {
            return option.eValue;
        }
    }
    return EExpect::OptionOrFile;
}

int DecimalValue(const char* text) {
    // atoi rules, but a value beyond int is clamped instead of being undefined.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

/// Judges `value` for option `expect` and keeps it in `info`; false (with the message set) when
/// it is not accepted.
bool TakeValue(EExpect expect, const std::string& value, CCommandLineInfo& info) {
    const int length = static_cast<int>(value.size());
    switch (expect) {
        case EExpect::Mode:
            if (value == "chip") {
                info.nMode = kWriteModeChip;
                return true;
            }
            if (value == "address") {
                info.nMode = kWriteModeAddress;
                return true;
            }
            info.nMessageId = IDS_BAD_MODE_OPTION;
            return false;
        case EExpect::StartAddress:
            if (CCommonProc::IsDigitsOfRadix(value.c_str(), length, 16)) {
                info.dwStartAddress = CCommonProc::HexToInt(value.c_str());
                return true;
            }
            info.nMessageId = IDS_BAD_ADDRESS_OPTION;
            return false;
        case EExpect::ComPort:
            if (CCommonProc::IsDigitsOfRadix(value.c_str(), length, 10)) {
                info.nComPort = DecimalValue(value.c_str());
                return true;
            }
            info.nMessageId = IDS_BAD_COM_OPTION;
            return false;
        case EExpect::OptionOrFile:
            break;
    }
    return true;
}

}  // namespace

CCommandLineInfo CheckCommandLine(const std::vector<std::string>& arguments) {
    CCommandLineInfo info;
    EExpect expect = EExpect::OptionOrFile;
    for (const std::string& argument : arguments) {
        std::string value = argument;
        if (expect == EExpect::OptionOrFile) {
            expect = MatchOption(argument);
            if (expect == EExpect::OptionOrFile) {
                if (!CCommonProc::PathExists(argument.c_str(), false)) {
                    info.nMessageId = IDS_FILE_OPEN_ERROR;
                    info.status = CStatus(ECause::NotFound, LoadText(info.nMessageId));
                    return info;
                }
                info.strFilePath = argument;
                continue;
            }
            if (argument.size() <= 2) {
                continue;  // the value is the next argument
            }
            value = argument.substr(2);
        }
        if (!TakeValue(expect, value, info)) {
            info.status = CStatus(ECause::BadFormat, LoadText(info.nMessageId));
            return info;
        }
        expect = EExpect::OptionOrFile;
    }
    return info;
}

int CommandLineExitStatus(const CCommandLineInfo& info) {
    switch (info.status.Cause()) {
        case ECause::None:
            return 0;
        case ECause::NotFound:
            return -2;
        default:
            return -1;
    }
}
