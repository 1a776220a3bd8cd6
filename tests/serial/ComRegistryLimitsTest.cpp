// The registry against what may stand in its place: a FIFO, a device, a runaway file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "serial/PortDiscovery.h"
#include "tests/serial/SysfsFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CSysfsFixture;
using corvanel::test::CTempDir;

struct CKindCase {
    const char* name;
    void (*make)(const fs::path& file);
};

class RegistryFileKindTest : public ::testing::TestWithParam<CKindCase> {};

TEST_P(RegistryFileKindTest, IsReportedUnreadableAtOnceAndLeftInPlace) {
    CTempDir dir;
    const fs::path file = dir.Path() / "ComPorts.txt";
    GetParam().make(file);
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    CSysfsFixture sysfs(dir.Path() / "sys");
    CSysfsFixture::CUsb usb;
    sysfs.AddAcm("ttyACM0", usb);
    CComRegistry registry(file, dir.Path() / "sys");

    std::string error;
    std::vector<CComEntry> entries;
    EXPECT_FALSE(registry.ReadEntries(entries, &error));
    EXPECT_NE(error.find("COM registry unreadable"), std::string::npos) << error;
    std::vector<CPortInfo> unnumbered;
    EXPECT_TRUE(DiscoverPorts(registry, &error, &unnumbered).empty());
    EXPECT_EQ(unnumbered.size(), 1u);
    EXPECT_NE(error.find("unreadable"), std::string::npos) << error;
    EXPECT_EQ(registry.ResolvePort(1, &error), "");
    EXPECT_EQ(registry.AddManual("/dev/pts/9", "x", &error), -1);
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file in place was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistryFileKindTest,
    ::testing::Values(
        CKindCase{"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        CKindCase{"LinkToDevZero",
                  [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        CKindCase{"Huge",
                  [](const fs::path& file) {
                      std::string text = "COM1 usb 1a2b 3c4d \"SN\" 00 \"x\"\n";
                      text.resize((std::size_t{1} << 20) + 1, '#');
                      std::ofstream(file, std::ios::binary) << text;
                  }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
