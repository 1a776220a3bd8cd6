#pragma once

#include <optional>
#include <string>

namespace corvanel::test {

/// Sets an environment variable of this process (or removes it, with nullopt) and puts the old
/// state back when the object goes. The value is UTF-8; on Windows it reaches the system's
/// environment as UTF-16, where the wide calls read it.
class CScopedEnv {
  public:
    CScopedEnv(std::string name, const std::optional<std::string>& value);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

  private:
    std::string m_strName;
    std::optional<std::string> m_old;
};

/// Sets (or with nullopt removes) an environment variable of this process; UTF-8.
void SetEnv(const std::string& name, const std::optional<std::string>& value);

/// The value of an environment variable of this process; nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& name);

}  // namespace corvanel::test
