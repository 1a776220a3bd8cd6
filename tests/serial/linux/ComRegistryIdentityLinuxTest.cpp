// The USB identity and location a program gives the port of its manual entry (the simulator's
// own ones): written after the owner line, read back, listed, and kept out of older readers'
// way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "serial/linux/ComRegistryTextLinux.h"
#include "serial/linux/PortDiscoveryLinux.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

using corvanel::test::Failed;
using corvanel::test::Taken;

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

const CComIdentity kUpdate{"1209", "0001", "SN 7", "00", "sim-42"};

const CComIdentity kRead{"1209", "0001", "", "00", "sim-42"};
// A program's entry as far as its owner line; what follows is each case's.
const std::string kOwned = "COM1 manual \"/p\" \"d\"\n#@ COM1 owner 42 1 \"b\"\n";
const std::string kNext = "COM2 kernel \"a\"\n";

struct CIdentityTextCase {
    const char* name;
    std::string text;
    std::optional<CComIdentity> identity;  ///< COM1's
    bool bDamaged;                         ///< COM1 is in doubt
};

class IdentityLineTextTest : public ::testing::TestWithParam<CIdentityTextCase> {};

TEST_P(IdentityLineTextTest, BelongsOnlyRightAfterItsEntrysOwner) {
    const CIdentityTextCase& c = GetParam();
    const CComRegistryText parsed = ParseComRegistry(c.text);
    ASSERT_FALSE(parsed.lines.empty());
    EXPECT_EQ(parsed.lines[0].entry.identity, c.identity);
    // A broken identity line puts its entry's number in doubt, as a broken owner line does.
    EXPECT_EQ(parsed.IsDamaged(), c.bDamaged);
    EXPECT_EQ(parsed.doubtful, c.bDamaged ? std::set<int>{1} : std::set<int>{});
    if (c.identity) {
        // The identity goes with its entry when the entry is cut or replaced.
        EXPECT_EQ(c.text.substr(parsed.lines[0].nEnd), kNext);
    }
}

const char* const kLine = "#@ COM1 usb 1209 0001 \"\" 00 \"sim-42\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityLineTextTest,
    ::testing::Values(
        CIdentityTextCase{"AfterTheOwner", kOwned + kLine + kNext, kRead, false},
        CIdentityTextCase{"HexInCapitals",
                          kOwned + "#@ COM1 usb 1A2B 3C4D \"SN\" 0a \"sim-42\"\n" + kNext,
                          CComIdentity{"1a2b", "3c4d", "SN", "0a", "sim-42"}, false},
        // Where an older reader expects the owner: as broken to this reader as to that one,
        // which is why the identity is written after the owner.
        CIdentityTextCase{"InPlaceOfTheOwner", "COM1 manual \"/p\" \"d\"\n" + std::string(kLine),
                          std::nullopt, true},
        // Left behind when an older reader cut its entry: a comment.
        CIdentityTextCase{"AfterAnotherNumbersOwner",
                          kOwned + "#@ COM9 usb 1209 0001 \"\" 00 \"sim-42\"\n" + kNext,
                          std::nullopt, false},
        CIdentityTextCase{"NotRightAfterTheOwner", kOwned + "# note\n" + kLine + kNext,
                          std::nullopt, false},
        // Kinds this reader does not know may follow the owner too.
        CIdentityTextCase{"AnotherKindIsAComment", kOwned + "#@ COM1 colour \"blue\"\n" + kNext,
                          std::nullopt, false},
        CIdentityTextCase{"ShortVendorId", kOwned + "#@ COM1 usb 129 0001 \"\" 00 \"x\"\n",
                          std::nullopt, true},
        CIdentityTextCase{"NoLocation", kOwned + "#@ COM1 usb 1209 0001 \"\" 00 \"\"\n",
                          std::nullopt, true},
        CIdentityTextCase{"BrokenQuote", kOwned + "#@ COM1 usb 1209 0001 \"\" 00 \"x\n",
                          std::nullopt, true}),
    [](const ::testing::TestParamInfo<CIdentityTextCase>& param) {
        return std::string(param.param.name);
    });

TEST(IdentityLineTextTest, WrittenIdentityReadsBackAfterTheOwner) {
    const CComEntry entry{3,
                          {EComKind::Manual, "", "", "/run/user/1000/corvanel-sim/update", ""},
                          "Stage Controller Usb Cdc Port",
                          CComOwner{{4711, 99, "boot"}, {"/dev/pts/7", 136, 7}},
                          CComIdentity{"1209", "0001", "S\"N\x01", "00", "sim \\ 4711"}};
    const std::string text = FormatComEntry(entry) + "\n";
    const CComRegistryText parsed = ParseComRegistry(text);
    EXPECT_FALSE(parsed.IsDamaged());
    ASSERT_EQ(parsed.lines.size(), 1u);
    EXPECT_EQ(parsed.lines[0].entry.identity, entry.identity);
    EXPECT_EQ(parsed.lines[0].nEnd, text.size());
    // Entry, owner, identity: the identity is the third line.
    const std::size_t third = text.find('\n', text.find('\n') + 1) + 1;
    EXPECT_EQ(text.substr(third, 13), "#@ COM3 usb 1");
}

class ComRegistryIdentityTest : public ::testing::Test {
  protected:
    ComRegistryIdentityTest() {
        fs::create_directories(m_dir.Path() / "sys" / "class" / "tty");
        fs::create_symlink("/dev/null", m_link);
    }

    CTempDir m_dir;
    fs::path m_file = m_dir.Path() / "ComPorts.txt";
    fs::path m_link = m_dir.Path() / "update";
    CComRegistry m_registry{m_file, m_dir.Path() / "sys"};
};

TEST_F(ComRegistryIdentityTest, ListedWithItsIdentityWhileItStands) {
    std::string error;
    const int n = Taken(m_registry.AddOwnedManual(m_link.string(), "Stage", kUpdate), error);
    ASSERT_EQ(n, 1) << error;
    ASSERT_TRUE(Taken(m_registry.RenewOwnedManual(n), error)) << error;
    std::vector<CPortInfo> ports = DiscoverPorts(m_registry, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_TRUE(ports[0].bManual);
    EXPECT_EQ(ports[0].strVendorId, "1209");
    EXPECT_EQ(ports[0].strProductId, "0001");
    EXPECT_EQ(ports[0].strSerial, "SN 7");
    EXPECT_EQ(ports[0].strInterface, "00");
    EXPECT_EQ(ports[0].strLocation, "sim-42");
    EXPECT_EQ(ports[0].EntryText(), "Stage (COM1)");

    // Renewed, the entry keeps its identity; entered again with another, it takes that one.
    const CComIdentity moved{"1209", "0001", "", "00", "sim-43"};
    EXPECT_EQ(Taken(m_registry.AddOwnedManual(m_link.string(), "Stage", moved), error), n);
    ASSERT_TRUE(Taken(m_registry.RenewOwnedManual(n), error)) << error;
    ports = DiscoverPorts(m_registry, &error);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strLocation, "sim-43");
    EXPECT_EQ(ports[0].strSerial, "");

    // Removed, nothing of it is left.
    ASSERT_TRUE(Taken(m_registry.RemoveManual(n), error)) << error;
    EXPECT_EQ(ReadFile(m_file).find("COM1"), std::string::npos) << ReadFile(m_file);
}

TEST_F(ComRegistryIdentityTest, AnIdentityThatCannotBeWrittenIsRefused) {
    std::string error;
    ASSERT_EQ(Taken(m_registry.AddOwnedManual("/dev/null", "kept"), error), 1) << error;
    const std::string before = ReadFile(m_file);
    for (const CComIdentity& bad :
         {CComIdentity{"12", "0001", "", "00", "x"}, CComIdentity{"1209", "00g1", "", "00", "x"},
          CComIdentity{"1209", "0001", "", "", "x"}, CComIdentity{"1209", "0001", "", "00", ""}}) {
        EXPECT_TRUE(Failed(m_registry.AddOwnedManual(m_link.string(), "Stage", bad), error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFile(m_file), before);
    }
}

}  // namespace
