#pragma once

#include <string>

#include "app/Result.h"
#include "serial/linux/ComRegistryLinux.h"

// The lines that follow a program's manual entry (format in ComRegistryLinux.cpp). They begin
// with "#@", so that readers that do not know them keep them as comments:
//   #@ COM7 owner PID START "BOOT-ID" ["/dev/pts/3" MAJOR:MINOR]    right after the entry
//   #@ COM7 usb VID PID "SERIAL" INTERFACE "LOCATION"                 right after the owner

/// How a line that may belong to the entry above reads.
enum class EMarkRead {
    Read,    ///< it belongs to the entry and was read
    Other,   ///< not this entry's (another number, no mark, another kind): a comment
    Broken,  ///< it belongs to the entry but cannot be read; the reason is given
};

/// Reads line `line` as the owner line of entry COM`nCom`.
EMarkRead ReadOwnerLine(const std::string& line, int nCom, CComOwner& owner, std::string& why);

/// Reads line `line` as the identity line of entry COM`nCom`; a mark line of another kind is a
/// comment, so that later kinds can follow the owner too.
EMarkRead ReadIdentityLine(const std::string& line, int nCom, CComIdentity& identity,
                           std::string& why);

/// The owner line of entry COM`nCom`, without a line end.
std::string FormatOwnerLine(int nCom, const CComOwner& owner);

/// The identity line of entry COM`nCom`, without a line end.
std::string FormatIdentityLine(int nCom, const CComIdentity& identity);

/// True when `identity` can be written as an identity line: four hex digits for each id, an
/// interface as the registry writes it ("00"), a location. Fails (BadFormat) otherwise.
CStatus CheckComIdentity(const CComIdentity& identity);
