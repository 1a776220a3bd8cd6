// The default port objects find their devices through the per-user COM registry: a manual
// entry for a pseudo-terminal is opened by its COM number and by its name.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"
#include "serial/linux/ComRegistryLinux.h"
#include "tests/serial/posix/PtyPairPosix.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

using corvanel::test::Taken;

namespace {

using corvanel::test::CPtyPair;
using corvanel::test::CTempDir;

// Sets an environment variable for the life of the object and puts the old value back.
class CScopedEnv {
  public:
    CScopedEnv(const char* name, const std::string& value) : m_strName(name) {
        if (const char* old = std::getenv(name); old != nullptr) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~CScopedEnv() {
        if (m_old) {
            ::setenv(m_strName.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_strName.c_str());
        }
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

  private:
    std::string m_strName;
    std::optional<std::string> m_old;
};

TEST(RegistryResolver, DefaultPortObjectsOpenManualEntriesByNumberAndName) {
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    CTempDir config;
    CTempDir sysfs;  // no real devices: only the manual entry counts
    CScopedEnv xdg("XDG_CONFIG_HOME", config.Path().string());
    CScopedEnv root("CORVANEL_SYSFS_ROOT", sysfs.Path().string());

    std::string error;
    const int n = Taken(
        CComRegistry(CComRegistry::DefaultPath()).AddManual(pty.SlavePath(), "test pty"), error);
    ASSERT_GT(n, 0) << error;

    CSerialPort port;
    ASSERT_EQ(port.Open(n), 0) << port.GetLastErrorText();
    EXPECT_EQ(port.GetPort(), n);
    ASSERT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>("hi"), 2), 2);
    EXPECT_EQ(pty.Receive(2), "hi");
    port.Close();

    CNormalModeLink link;
    ASSERT_EQ(link.Open("com" + std::to_string(n)), 0) << link.GetLastErrorText();
    link.Close();

    EXPECT_EQ(port.Open(n + 1), -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::NotFound);
    EXPECT_EQ(port.GetLastDevice(), "COM" + std::to_string(n + 1));
    EXPECT_EQ(port.GetPort(), 0);
}

}  // namespace
