#include "tests/support/ScopedEnv.h"

#include <utility>

namespace corvanel::test {

CScopedEnv::CScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_strName(std::move(name)), m_old(GetEnv(m_strName)) {
    SetEnv(m_strName, value);
}

CScopedEnv::~CScopedEnv() {
    SetEnv(m_strName, m_old);
}

}  // namespace corvanel::test
