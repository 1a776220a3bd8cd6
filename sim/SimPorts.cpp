/*
 * Adapts the shared COM-number registry to the interface the simulator calls. Each call goes
 * straight to m_registry, and its status or result passes through Reported(), which turns it into
 * a plain return value and puts a failure's text in the caller's string.
 */
#include "sim/SimPorts.h"

#include <utility>

namespace {

// The simulator's registry interface keeps its own convention: the reason in `*error`.
bool Reported(const CStatus& status, std::string* error) {
    if (!status && error != nullptr) {
        *error = status.Text();
    }
    return status.Ok();
}

// Failure becomes -1, so callers test for a negative number: a 0 from RemoveStale() still counts
// as success.
int Reported(const CResult<int>& result, std::string* error) {
    return Reported(result.Status(), error) ? result.Value() : -1;
}

}  // namespace

CSimComRegistry::CSimComRegistry(std::filesystem::path file) : m_registry(std::move(file)) {}

int CSimComRegistry::Register(const std::string& devicePath, const std::string& description,
                              const CComIdentity& identity, std::string* error) {
    return Reported(m_registry.AddOwnedManual(devicePath, description, identity), error);
}

bool CSimComRegistry::Renew(int number, std::string* error) {
    return Reported(m_registry.RenewOwnedManual(number), error);
}

bool CSimComRegistry::Unregister(int number, std::string* error) {
    return Reported(m_registry.RemoveManual(number), error);
}

int CSimComRegistry::RemoveStale(std::string* error) {
    return Reported(m_registry.RemoveStaleManual(), error);
}
