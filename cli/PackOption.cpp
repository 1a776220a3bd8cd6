#include "cli/PackOption.h"

#include "cli/ToolOutput.h"
#include "writer/Frame.h"

bool CheckPackValue(const std::string& value, std::string& problem) {
    // Digits only, no sign or blanks, and short enough that no overflow can hide a bad value.
    if (value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long limit = std::stoul(value);
        if (limit >= 1 && limit <= kMaxBlockData) {
            return true;
        }
    }
    problem = "bad --pack value '" + TerminalText(value) + "' (a number of bytes from 1 to " +
              std::to_string(kMaxBlockData) + ")";
    return false;
}

std::size_t PackLimit(const CScannedOptions& scanned, int id) {
    if (!scanned.Has(id)) {
        return 0;
    }
    const std::string& value = scanned.Value(id);
    return value.empty() ? kDefaultPackLimit : static_cast<std::size_t>(std::stoul(value));
}
