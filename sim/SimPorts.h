#pragma once

#include <filesystem>
#include <string>

#include "serial/linux/ComRegistryLinux.h"
#include "sim/PortRegistry.h"

/// Enters the simulator's ports in the per-user COM-number registry as manual entries of this
/// process, so that they appear in every port list as "Stage Controller Usb Cdc Port (COMn)"
/// while the simulator runs and its port is there, and never after.
class CSimComRegistry : public ISimPortRegistry {
  public:
    /// `file`: the registry file (CComRegistry::DefaultPath() for the user's own).
    explicit CSimComRegistry(std::filesystem::path file);

    int Register(const std::string& devicePath, const std::string& description,
                 const CComIdentity& identity, std::string* error) override;
    bool Renew(int number, std::string* error) override;
    bool Unregister(int number, std::string* error) override;
    int RemoveStale(std::string* error) override;

  private:
    CComRegistry m_registry;
};
