#pragma once

#include <string>

/// Where the simulator enters its ports so that they appear in the port lists with a COM
/// number. The COM-number registry is the real one; tests may record instead.
class ISimPortRegistry {
  public:
    virtual ~ISimPortRegistry() = default;

    /// Enters `devicePath` with `description`; returns its COM number, or -1 with `error`.
    /// A path entered before keeps its number.
    virtual int Register(const std::string& devicePath, const std::string& description,
                         std::string* error) = 0;
    /// Removes entry `number`; false with `error`.
    virtual bool Unregister(int number, std::string* error) = 0;
};
