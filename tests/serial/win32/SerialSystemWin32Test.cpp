// The Windows port objects on the real calls, under wine or Windows: a COM number with no
// device behind it, and a file that is no serial port.

#include <gtest/gtest.h>

#include "app/win32/WideTextWin32.h"
#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(SerialSystemWin32, AComNumberWithoutADeviceIsNotFound) {
    CSerialPort port;
    EXPECT_EQ(port.Open(250), -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::NotFound);
    EXPECT_EQ(port.GetLastDevice(), "\\\\.\\COM250");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetPort(), 0);

    CNormalModeLink link;
    EXPECT_EQ(link.Open("COM250"), -1);
    EXPECT_EQ(link.GetLastError(), ESerialError::NotFound);
}

TEST(SerialSystemWin32, AFileIsNoSerialPortAndIsLetGo) {
    corvanel::test::CTempDir dir;
    const std::filesystem::path file = dir.Write("image.fwu", "S00600004844521B\n");
    const std::string path = Utf8FromWide(file.wstring());
    CSerialPort port;
    EXPECT_EQ(port.Open(path, 0), -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::NotSerial);
    EXPECT_FALSE(port.IsOpen());
    // Opened with share mode 0: only a handle let go leaves the file free to remove.
    std::error_code error;
    EXPECT_TRUE(std::filesystem::remove(file, error)) << error.message();
}

}  // namespace
