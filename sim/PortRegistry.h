#pragma once

#include <string>

#include "serial/linux/ComRegistryLinux.h"

/// Where the simulator enters its ports so that they appear in the port lists with a COM
/// number. The COM-number registry is the real one; tests may record instead.
class ISimPortRegistry {
  public:
    virtual ~ISimPortRegistry() = default;

    /// Enters `devicePath` with `description` as this process's, its port listed with the USB
    /// identity and location `identity`; returns its COM number, or -1 with `error`. A path
    /// entered before keeps its number.
    virtual int Register(const std::string& devicePath, const std::string& description,
                         const CComIdentity& identity, std::string* error) = 0;
    /// Records in entry `number` the device its path names now; called each time the port
    /// appears behind the path, since the entry stands only for the device it records.
    /// False with `error`.
    virtual bool Renew(int number, std::string* error) = 0;
    /// Removes entry `number`; false with `error`.
    virtual bool Unregister(int number, std::string* error) = 0;
    /// Removes the entries of simulators that ended without removing them (killed, crashed);
    /// the number removed, or -1 with `error`.
    virtual int RemoveStale(std::string* error) = 0;
};
