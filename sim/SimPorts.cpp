#include "sim/SimPorts.h"

#include <utility>

CSimComRegistry::CSimComRegistry(std::filesystem::path file) : m_registry(std::move(file)) {}

int CSimComRegistry::Register(const std::string& devicePath, const std::string& description,
                              const CComIdentity& identity, std::string* error) {
    return m_registry.AddOwnedManual(devicePath, description, identity, error);
}

bool CSimComRegistry::Renew(int number, std::string* error) {
    return m_registry.RenewOwnedManual(number, error);
}

bool CSimComRegistry::Unregister(int number, std::string* error) {
    return m_registry.RemoveManual(number, error);
}

int CSimComRegistry::RemoveStale(std::string* error) {
    return m_registry.RemoveStaleManual(error);
}
