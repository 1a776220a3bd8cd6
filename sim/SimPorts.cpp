#include "sim/SimPorts.h"

#include <utility>

CSimComRegistry::CSimComRegistry(std::filesystem::path file) : m_registry(std::move(file)) {}

int CSimComRegistry::Register(const std::string& devicePath, const std::string& description,
                              std::string* error) {
    return m_registry.AddManual(devicePath, description, error);
}

bool CSimComRegistry::Unregister(int number, std::string* error) {
    return m_registry.RemoveManual(number, error);
}
