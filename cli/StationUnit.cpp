#include "cli/StationUnit.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool IsHexDigits(const std::string& text) {
    return text.size() == 4 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

bool ParseUsbId(const std::string& text, CUsbId& id) {
    if (text.size() != 9 || text[4] != ':' || !IsHexDigits(text.substr(0, 4)) ||
        !IsHexDigits(text.substr(5))) {
        return false;
    }
    id = {Lower(text.substr(0, 4)), Lower(text.substr(5))};
    return true;
}

std::string UsbIdText(const CUsbId& id) {
    return Lower(id.strVendor) + ":" + Lower(id.strProduct);
}

bool HasUsbId(const CPortInfo& port, const CUsbId& id) {
    return !port.strVendorId.empty() && Lower(port.strVendorId) == Lower(id.strVendor) &&
           Lower(port.strProductId) == Lower(id.strProduct);
}

const char* StateName(EUnitState state) {
    switch (state) {
        case EUnitState::Checking:
            return "checking version";
        case EUnitState::ToUpdateMode:
            return "to update mode";
        case EUnitState::Writing:
            return "writing";
        case EUnitState::RewriteWait:
            return "re-write wait";
        case EUnitState::RestartWait:
            return "restart wait";
        case EUnitState::Registering:
            return "registering";
        case EUnitState::Confirming:
            return "reading back";
        case EUnitState::Finished:
            return "finished";
        case EUnitState::Closing:
            return "closing";
    }
    return "";
}

const char* ResultName(EUnitResult result) {
    switch (result) {
        case EUnitResult::None:
            return "";
        case EUnitResult::Done:
            return "done";
        case EUnitResult::Current:
            return "current";
        case EUnitResult::Failed:
            return "failed";
        case EUnitResult::Stopped:
            return "stopped";
    }
    return "";
}
