/*
 * Reads and writes the "#@" lines that may follow a manual entry: the owner line and the identity
 * line. Both readers pass through MarkWords, which decides whether a line is a mark for the
 * expected COM number, and then check the words themselves. Other leaves the line as a plain
 * comment, while Broken means it was addressed to this entry but cannot be understood, with the
 * reason in `why`. The Format functions must keep to the word order and counts the readers expect.
 */
#include "serial/linux/ComRegistryMarksLinux.h"

#include <cstdlib>
#include <vector>

#include "serial/linux/ComRegistryWordsLinux.h"

namespace {

// MarkWords compares and skips exactly two characters, so its literal 2 has to change along with
// this mark.
constexpr const char* kMark = "#@";

/// The words of `line` after its mark: Read when it is a mark line that names COM`nCom` first,
/// Other when it is not (a comment), Broken with the reason when its words cannot be split.
EMarkRead MarkWords(const std::string& line, int nCom, std::vector<std::string>& words,
                    std::string& why) {
    if (line.compare(0, 2, kMark) != 0) {
        return EMarkRead::Other;
    }
    const std::size_t first = line.find_first_not_of(" \t", 2);
    if (first == std::string::npos) {
        return EMarkRead::Other;
    }
    const std::size_t end = line.find_first_of(" \t", first);
    // The number is checked before the line is split, so a comment with a stray quote, or a mark
    // for another number, is Other and not Broken. When nothing follows the number, `end` is npos
    // and substr takes the rest.
    if (RegistryComNumber(line.substr(first, end == std::string::npos ? end : end - first)) !=
        nCom) {
        return EMarkRead::Other;
    }
    // Only the mark is cut off, so words[0] is the COM name and words[1] tells the kind of line.
    return SplitRegistryWords(line.substr(2), words, why) ? EMarkRead::Read : EMarkRead::Broken;
}

bool ReadOwnerWords(const std::vector<std::string>& words, CComOwner& owner) {
    owner = {};
    // Five words are the form without a device: COM8, owner, process id, start time, boot id. The
    // target path and the device number make seven.
    if ((words.size() != 5 && words.size() != 7) || words[1] != "owner" ||
        !IsDecimalWord(words[2], 9) || !IsDecimalWord(words[3], 19) || words[4].empty()) {
        return false;
    }
    // atoi and strtoull do not report bad input in a way used here, so the digits are checked
    // beforehand.
    owner.process.nPid = std::atoi(words[2].c_str());
    owner.process.nStartTime = std::strtoull(words[3].c_str(), nullptr, 10);
    owner.process.strBootId = words[4];
    if (owner.process.nPid <= 0) {
        return false;
    }
    if (words.size() == 7) {
        const std::size_t colon = words[6].find(':');
        // The colon must be found before the substr calls rely on its position. "136:4" gives
        // major 136 and minor 4.
        if (words[5].empty() || words[5][0] != '/' || colon == std::string::npos ||
            !IsDecimalWord(words[6].substr(0, colon), 9) ||
            !IsDecimalWord(words[6].substr(colon + 1), 9)) {
            return false;
        }
        owner.device.strTarget = words[5];
        owner.device.nMajor = static_cast<unsigned>(std::atol(words[6].substr(0, colon).c_str()));
        owner.device.nMinor = static_cast<unsigned>(std::atol(words[6].substr(colon + 1).c_str()));
    }
    return true;
}

}  // namespace

EMarkRead ReadOwnerLine(const std::string& line, int nCom, CComOwner& owner, std::string& why) {
    std::vector<std::string> words;
    const EMarkRead read = MarkWords(line, nCom, words, why);
    if (read != EMarkRead::Read) {
        return read;
    }
    // Any second word but "owner" is Broken here, whereas ReadIdentityLine passes over a kind it
    // does not know as Other.
    if (!ReadOwnerWords(words, owner)) {
        why = "expected #@ COMn owner PID START \"BOOT-ID\" [\"/device/path\" MAJOR:MINOR]";
        return EMarkRead::Broken;
    }
    return EMarkRead::Read;
}

EMarkRead ReadIdentityLine(const std::string& line, int nCom, CComIdentity& identity,
                           std::string& why) {
    std::vector<std::string> words;
    const EMarkRead read = MarkWords(line, nCom, words, why);
    if (read != EMarkRead::Read) {
        return read;
    }
    if (words.size() < 2 || words[1] != "usb") {
        return EMarkRead::Other;
    }
    identity = {};
    // Words 2 to 6 fill the fields in their order of declaration, so reordering CComIdentity would
    // silently mix them up.
    if (words.size() == 7) {
        identity = {words[2], words[3], words[4], words[5], words[6]};
    }
    if (words.size() != 7 || !CheckComIdentity(identity)) {
        why = "expected #@ COMn usb VID PID \"SERIAL\" INTERFACE \"LOCATION\"";
        return EMarkRead::Broken;
    }
    // CheckComIdentity lowers only its own copies, so the ids are run through again to change the
    // stored ones. Identities are compared as plain strings, where "1A2B" and "1a2b" would differ.
    IsUsbIdWord(identity.strVendorId);  // lowers the hex digits
    IsUsbIdWord(identity.strProductId);
    return EMarkRead::Read;
}

std::string FormatOwnerLine(int nCom, const CComOwner& owner) {
    std::string line = std::string(kMark) + " COM" + std::to_string(nCom) + " owner " +
                       std::to_string(owner.process.nPid) + " " +
                       std::to_string(owner.process.nStartTime) + " " +
                       QuoteRegistryWord(owner.process.strBootId);
    // With no target both device words are left out, which gives the five-word form that reads
    // back with an empty device.
    if (!owner.device.strTarget.empty()) {
        line += " " + QuoteRegistryWord(owner.device.strTarget) + " " +
                std::to_string(owner.device.nMajor) + ":" + std::to_string(owner.device.nMinor);
    }
    return line;
}

// The ids and the interface are written without quotes, so the identity should have passed
// CheckComIdentity first. The serial number is quoted because it may be empty and must still count
// as a word.
std::string FormatIdentityLine(int nCom, const CComIdentity& identity) {
    return std::string(kMark) + " COM" + std::to_string(nCom) + " usb " + identity.strVendorId +
           " " + identity.strProductId + " " + QuoteRegistryWord(identity.strSerial) + " " +
           identity.strInterface + " " + QuoteRegistryWord(identity.strLocation);
}

// IsUsbIdWord may change its argument, hence the copies. The first fault found is the one
// reported; the serial number is not checked, as a port may have none.
CStatus CheckComIdentity(const CComIdentity& identity) {
    std::string vendor = identity.strVendorId;
    std::string product = identity.strProductId;
    const char* fault =
        !IsUsbIdWord(vendor) || !IsUsbIdWord(product) ? "a USB id is four hex digits"
        : !IsInterfaceWord(identity.strInterface)     ? "an interface number is hex, \"00\""
        : identity.strLocation.empty()                ? "a port needs a location"
                                                      : nullptr;
    return fault == nullptr ? CStatus() : CStatus(ECause::BadFormat, fault);
}
