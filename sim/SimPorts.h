#pragma once

#include <filesystem>
#include <string>

#include "serial/ComRegistry.h"
#include "sim/PortRegistry.h"

/// Enters the simulator's ports in the per-user COM-number registry as manual entries, so
/// that they appear in every port list as "Stage Controller Usb Cdc Port (COMn)".
class CSimComRegistry : public ISimPortRegistry {
  public:
    /// `file`: the registry file (CComRegistry::DefaultPath() for the user's own).
    explicit CSimComRegistry(std::filesystem::path file);

    int Register(const std::string& devicePath, const std::string& description,
                 std::string* error) override;
    bool Unregister(int number, std::string* error) override;

  private:
    CComRegistry m_registry;
};
