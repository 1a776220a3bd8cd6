// Manual entries that a program makes for itself stand only while that very process runs and
// their path names the device it named when the entry was made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "serial/linux/ComRegistryTextLinux.h"
#include "serial/linux/PortDiscoveryLinux.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

using corvanel::test::Taken;

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;
using corvanel::test::WriteText;

/// The id of a process that has ended and been collected.
int DeadProcessId() {
    // The child ends at once and waitpid collects it; without that it would stay a zombie and its
    // id would still name a process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// The stamp of the test process itself, which is bound to be running for as long as a test needs a
// live owner.
CProcessStamp OwnStamp() {
    CProcessStamp stamp;
    EXPECT_TRUE(ReadProcessStamp(static_cast<int>(::getpid()), stamp));
    return stamp;
}

// Sets up a registry whose entries come from the tests alone. m_link is named but not made, so a
// test can begin with the port absent; m_dir must stay the first member, since the other paths are
// built from it.
class ComRegistryOwnerTest : public ::testing::Test {
  protected:
    // The empty tty folder lets discovery run and find no devices, so whatever is listed comes
    // from a manual entry.
    ComRegistryOwnerTest() { fs::create_directories(m_dir.Path() / "sys" / "class" / "tty"); }

    /// Writes entry COM1 for the link with `owner` (none: made by hand).
    void WriteEntry(const std::optional<CComOwner>& owner) {
        // The entry is written as text and not through the registry, which allows owners that the
        // registry would not record for this process, such as one that has ended.
        CComEntry entry;
        entry.nCom = 1;
        entry.key.eKind = EComKind::Manual;
        entry.key.strId = m_link.string();
        entry.strDescription = "Stage Controller Usb Cdc Port";
        entry.owner = owner;
        WriteText(m_file, FormatComEntry(entry) + "\n");
    }
    bool Listed() {
        std::string error;
        for (const CPortInfo& port : DiscoverPorts(m_registry, &error)) {
            // A manual entry is listed under the path it was entered with, the link, and not under
            // the device the link names.
            if (port.strDevice == m_link.string()) {
                return true;
            }
        }
        return false;
    }

    CTempDir m_dir;
    fs::path m_file = m_dir.Path() / "ComPorts.txt";
    fs::path m_link = m_dir.Path() / "update";
    CComRegistry m_registry{m_file, m_dir.Path() / "sys"};
};

// One recorded owner and whether an entry with it must stand.
struct COwnerCase {
    const char* name;
    /// Makes the owner recorded for the link, which names /dev/null; may change the link.
    std::function<std::optional<CComOwner>(const fs::path& link)> owner;
    bool bStands;
};

class OwnedEntryTest : public ComRegistryOwnerTest,
                       public ::testing::WithParamInterface<COwnerCase> {};

TEST_P(OwnedEntryTest, StandsOnlyForItsRunningProcessAndItsDevice) {
    fs::create_symlink("/dev/null", m_link);
    // The link has to exist before the case's function runs, because that reads the device stamp
    // through it and may then change the link.
    WriteEntry(GetParam().owner(m_link));
    std::string error;
    if (GetParam().bStands) {
        EXPECT_EQ(Taken(m_registry.ResolvePort(1), error), m_link.string()) << error;
    } else {
        EXPECT_EQ(Taken(m_registry.ResolvePort(1), error), "");
        EXPECT_NE(error.find("is not present"), std::string::npos) << error;
    }
    // Listing and resolving must agree, or a user could be offered a port that cannot be opened,
    // or miss one that can.
    EXPECT_EQ(Listed(), GetParam().bStands);
}

/// This process, with what the link names now.
CComOwner Current(const fs::path& link) {
    // The device part starts empty and is filled from what the link names at this moment; a later
    // change of the link does not alter the stamp.
    CComOwner owner{OwnStamp(), {}};
    EXPECT_TRUE(ReadDeviceStamp(link.string(), owner.device));
    return owner;
}

// Apart from the first and the last, the cases start from an owner that would stand and change one
// thing, so a failure points to the one check that is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnedEntryTest,
    ::testing::Values(COwnerCase{"MadeByHand", [](const fs::path&) { return std::nullopt; }, true},
                      COwnerCase{"OwnerRunsSameDevice",
                                 [](const fs::path& l) { return Current(l); }, true},
                      COwnerCase{"OwnerEnded",
                                 [](const fs::path& l) {
                                     CComOwner owner = Current(l);
                                     // The start time and boot id stay those of this live process,
                                     // so the id alone has to make the entry fall.
                                     owner.process.nPid = DeadProcessId();
                                     return owner;
                                 },
                                 false},
                      // A process that got the owner's id later has another start time.
                      COwnerCase{"IdTakenByAnotherProcess",
                                 [](const fs::path& l) {
                                     CComOwner owner = Current(l);
                                     // The process id still names a running process, so a check of
                                     // the id by itself would let this entry stand.
                                     owner.process.nStartTime += 1;
                                     return owner;
                                 },
                                 false},
                      COwnerCase{"OwnerOfAnotherBoot",
                                 [](const fs::path& l) {
                                     CComOwner owner = Current(l);
                                     // Ids and start times can come round again after a reboot;
                                     // with both left valid here, the boot id has to decide.
                                     owner.process.strBootId =
                                         "00000000-0000-0000-0000-000000000000";
                                     return owner;
                                 },
                                 false},
                      COwnerCase{"LinkNamesAnotherDevice",
                                 [](const fs::path& l) {
                                     // The stamp is taken before the link is turned to /dev/zero.
                                     // Both devices exist, so it is not enough that the path leads
                                     // somewhere.
                                     CComOwner owner = Current(l);
                                     fs::remove(l);
                                     fs::create_symlink("/dev/zero", l);
                                     return owner;
                                 },
                                 false},
                      COwnerCase{"LinkGone",
                                 [](const fs::path& l) {
                                     CComOwner owner = Current(l);
                                     fs::remove(l);
                                     return owner;
                                 },
                                 false},
                      // Entered before the port was there, and not renewed since.
                      COwnerCase{"NoDeviceRecorded",
                                 [](const fs::path&) {
                                     // The process runs and the link is there, but with an empty
                                     // device stamp there is nothing to compare the link with.
                                     return CComOwner{OwnStamp(), {}};
                                 },
                                 false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ProcessStampTest, AZombieNoLongerRuns) {
    // The pipe holds the child alive: its read blocks until the parent closes the write end, so
    // the child cannot end before its stamp has been taken.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must close its own copy of the write end first, or its read would never see
        // the end of the pipe and the parent would wait for ever.
        char byte = 0;
        ::close(gate[1]);
        [[maybe_unused]] const ssize_t got = ::read(gate[0], &byte, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    CProcessStamp stamp;
    ASSERT_TRUE(ReadProcessStamp(static_cast<int>(child), stamp));
    EXPECT_TRUE(IsRunning(stamp));
    ::close(gate[1]);  // the child ends, and stays a zombie until it is collected
    siginfo_t info{};
    // WNOWAIT waits for the child to end but leaves it uncollected, which is what keeps it a
    // zombie for the next check.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    // A zombie still has its process id, so finding the id in use is not enough to call the owner
    // running.
    EXPECT_FALSE(IsRunning(stamp));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(IsRunning(stamp));
}

TEST_F(ComRegistryOwnerTest, RenewRecordsTheDeviceAndRemovalTakesTheOwnerLineAlong) {
    std::string error;
    // A program may enter its port before the link exists. It gets its number at once, but the
    // entry has no device on record until it is renewed.
    const int n = Taken(m_registry.AddOwnedManual(m_link.string(), "Stage"), error);
    ASSERT_EQ(n, 1) << error;
    EXPECT_EQ(Taken(m_registry.ResolvePort(n), error), "");  // the port is not there yet

    fs::create_symlink("/dev/null", m_link);
    ASSERT_TRUE(Taken(m_registry.RenewOwnedManual(n), error)) << error;
    EXPECT_EQ(Taken(m_registry.ResolvePort(n), error), m_link.string()) << error;
    // On Linux /dev/null is the character device 1:3; the owner line records both the target of
    // the link and these numbers.
    EXPECT_NE(ReadFile(m_file).find("\"/dev/null\" 1:3"), std::string::npos) << ReadFile(m_file);

    // The port comes back as another device: the entry follows only once renewed.
    fs::remove(m_link);
    // The link has the same path but now leads to /dev/zero, so the recorded device no longer
    // matches.
    fs::create_symlink("/dev/zero", m_link);
    EXPECT_EQ(Taken(m_registry.ResolvePort(n), error), "");
    ASSERT_TRUE(Taken(m_registry.RenewOwnedManual(n), error)) << error;
    EXPECT_EQ(Taken(m_registry.ResolvePort(n), error), m_link.string()) << error;
    // COM2 was never entered, so there is nothing to renew and the call must fail rather than make
    // an entry.
    EXPECT_FALSE(Taken(m_registry.RenewOwnedManual(n + 1), error));

    // Entering the path again keeps the number; by hand, the owner goes.
    EXPECT_EQ(Taken(m_registry.AddOwnedManual(m_link.string(), "Stage"), error), n);
    EXPECT_EQ(Taken(m_registry.AddManual(m_link.string(), "Stage"), error), n);
    // Owner lines begin with this mark at the start of a line; entering the path by hand must take
    // the old one out, or the entry would still fall with the process.
    EXPECT_EQ(ReadFile(m_file).find("\n#@ "), std::string::npos) << ReadFile(m_file);
    // The owner is put back so that the removal has an owner line to take along. That line names
    // COM1 too, so the search below would find it if it were left behind.
    EXPECT_EQ(Taken(m_registry.AddOwnedManual(m_link.string(), "Stage"), error), n);
    ASSERT_TRUE(Taken(m_registry.RemoveManual(n), error)) << error;
    EXPECT_EQ(ReadFile(m_file).find("COM1"), std::string::npos) << ReadFile(m_file);
}

TEST_F(ComRegistryOwnerTest, RemoveStaleTakesOnlyEntriesOfEndedPrograms) {
    // No device is recorded, so this entry would not resolve, yet it must survive: staleness is
    // judged by the process and not by the device.
    const CComOwner running{OwnStamp(), {}};
    CComOwner ended = running;
    ended.process.nPid = DeadProcessId();
    // Builds the text of one manual entry, with its owner line if it has one. The same call makes
    // the input and the expected text, so the two cannot differ in format.
    const auto line = [](int n, const std::string& path, const std::optional<CComOwner>& owner) {
        CComEntry entry;
        entry.nCom = n;
        entry.key.eKind = EComKind::Manual;
        entry.key.strId = path;
        entry.strDescription = "x";
        entry.owner = owner;
        return FormatComEntry(entry) + "\n";
    };
    const std::string device = "COM2 kernel \"ttyS0\" \"Serial port\"\n";
    // COM1 and COM5 belong to the ended process. Between them stand a device entry, one made by
    // hand and one of a running process, so a cut that takes too much shows in the text.
    WriteText(m_file, "# kept\n" + line(1, "/a", ended) + device + line(3, "/b", std::nullopt) +
                          line(4, "/c", running) + line(5, "/d", ended));
    std::string error;
    // The result is the number of entries removed, not of lines: two, although four lines go.
    EXPECT_EQ(Taken(m_registry.RemoveStaleManual(), error), 2) << error;
    EXPECT_EQ(ReadFile(m_file),
              "# kept\n" + device + line(3, "/b", std::nullopt) + line(4, "/c", running));
    EXPECT_EQ(Taken(m_registry.RemoveStaleManual(), error), 0) << error;
}

// One edit that repeats what the registry already holds.
struct CUnchangedCase {
    const char* name;
    bool bOwned;  ///< COM1 is entered for this process, else by hand
    /// Makes again a change the registry already has; true when it says it succeeded.
    std::function<bool(CComRegistry& registry, const std::string& link)> repeat;
};

class UnchangedEditTest : public ComRegistryOwnerTest,
                          public ::testing::WithParamInterface<CUnchangedCase> {};

// A file replaced by a new one gets another inode even if its text is the same, so this tells a
// rewrite from a file left alone.
ino_t InodeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_ino;
}

// A change that changes nothing writes nothing: the file is not replaced (a new inode) at all.
TEST_P(UnchangedEditTest, LeavesTheFileInPlace) {
    // The link is made before the entry, so an entry for this process has its device on record
    // from the start and a renewal finds nothing to change.
    fs::create_symlink("/dev/null", m_link);
    std::string error;
    const std::string link = m_link.string();
    ASSERT_EQ(GetParam().bOwned ? Taken(m_registry.AddOwnedManual(link, "Stage"), error)
                                : Taken(m_registry.AddManual(link, "Stage"), error),
              1)
        << error;
    const std::string before = ReadFile(m_file);
    const ino_t inode = InodeOf(m_file);
    EXPECT_TRUE(GetParam().repeat(m_registry, link));
    EXPECT_EQ(ReadFile(m_file), before);
    // Equal text does not prove that nothing was written; the unchanged inode shows that no new
    // file took its place.
    EXPECT_EQ(InodeOf(m_file), inode) << "the registry file was written again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnchangedEditTest,
    ::testing::Values(CUnchangedCase{"EnteredByHandAgain", false,
                                     [](CComRegistry& registry, const std::string& link) {
                                         return registry.AddManual(link, "Stage").Value() == 1;
                                     }},
                      CUnchangedCase{"EnteredForThisProcessAgain", true,
                                     [](CComRegistry& registry, const std::string& link) {
                                         return registry.AddOwnedManual(link, "Stage").Value() == 1;
                                     }},
                      CUnchangedCase{"RenewedForTheSameDevice", true,
                                     [](CComRegistry& registry, const std::string&) {
                                         return registry.RenewOwnedManual(1).Ok();
                                     }},
                      CUnchangedCase{"NothingStale", true,
                                     [](CComRegistry& registry, const std::string&) {
                                         // Success is checked before the value is read, and the
                                         // count must be 0, since this process, the owner, is
                                         // still running.
                                         const CResult<int> removed = registry.RemoveStaleManual();
                                         return removed.Ok() && removed.Value() == 0;
                                     }}),
    [](const auto& param) { return std::string(param.param.name); });

// A registry text whose first entry is COM1, and what must become of the line that follows it.
struct CTextCase {
    const char* name;
    const char* text;
    bool bOwned;    ///< COM1 has an owner
    bool bDamaged;  ///< and COM1 is in doubt
};

class OwnerLineTextTest : public ::testing::TestWithParam<CTextCase> {};

TEST_P(OwnerLineTextTest, BelongsOnlyToTheEntryRightAboveIt) {
    const CComRegistryText parsed = ParseComRegistry(GetParam().text);
    EXPECT_EQ(parsed.IsDamaged(), GetParam().bDamaged);
    // Damage in an owner line must put the number of its own entry in doubt, so that COM1 is not
    // used as if it had been made by hand.
    EXPECT_EQ(parsed.doubtful.count(1) != 0, GetParam().bDamaged);
    ASSERT_FALSE(parsed.lines.empty());
    EXPECT_EQ(parsed.lines[0].entry.owner.has_value(), GetParam().bOwned);
    if (GetParam().bOwned) {
        const CComOwner& owner = *parsed.lines[0].entry.owner;
        // These values are fixed for all owned cases, so a new case with an owner has to use the
        // same owner line and end with the same COM2 line.
        EXPECT_EQ(owner.process.nPid, 42);
        // This start time is larger than 32 bits can hold, so a narrower field or parser would
        // show here.
        EXPECT_EQ(owner.process.nStartTime, 1234567890123u);
        EXPECT_EQ(owner.process.strBootId, "b-1");
        EXPECT_EQ(owner.device.strTarget, "/dev/pts/3");
        EXPECT_EQ(owner.device.nMajor, 136u);
        EXPECT_EQ(owner.device.nMinor, 3u);
        // The owner line goes with its entry when the entry is cut or replaced.
        EXPECT_EQ(std::string(GetParam().text).substr(parsed.lines[0].nEnd), "COM2 kernel \"a\"\n");
    }
}

// A well-formed owner line in the wrong place is just a comment: no owner and no damage. In the
// right place, below its manual entry and with the same number, it must be complete; a start time
// that is no number, or a device path without major and minor, counts as damage.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerLineTextTest,
    ::testing::Values(
        CTextCase{"Owned",
                  "COM1 manual \"/p\" \"d\"\n"
                  "#@ COM1 owner 42 1234567890123 \"b-1\" \"/dev/pts/3\" 136:3\n"
                  "COM2 kernel \"a\"\n",
                  true, false},
        // Left behind when a reader that does not know owners cut its entry: a comment.
        CTextCase{"AfterAnotherNumber",
                  "COM1 manual \"/p\" \"d\"\n#@ COM7 owner 42 1 \"b\"\nCOM2 kernel \"a\"\n", false,
                  false},
        CTextCase{"NotRightAfterItsEntry",
                  "COM1 manual \"/p\" \"d\"\n# note\n#@ COM1 owner 42 1 \"b\"\nCOM2 kernel \"a\"\n",
                  false, false},
        CTextCase{"AfterADeviceEntry",
                  "COM1 kernel \"t\" \"d\"\n#@ COM1 owner 42 1 \"b\"\nCOM2 kernel \"a\"\n", false,
                  false},
        CTextCase{"Indented",
                  "COM1 manual \"/p\" \"d\"\n  #@ COM1 owner 42 1 \"b\"\nCOM2 kernel \"a\"\n",
                  false, false},
        CTextCase{"Broken", "COM1 manual \"/p\" \"d\"\n#@ COM1 owner 42 soon \"b\"\n", false, true},
        CTextCase{"DeviceWithoutNumber",
                  "COM1 manual \"/p\" \"d\"\n#@ COM1 owner 42 1 \"b\" \"/dev/pts/3\"\n", false,
                  true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(OwnerLineTextTest, WrittenOwnerReadsBackAndReadsAsACommentWithoutIt) {
    CComEntry entry;
    entry.nCom = 12;
    entry.key.eKind = EComKind::Manual;
    entry.key.strId = "/run/user/1000/corvanel-sim/update";
    entry.strDescription = "Stage Controller Usb Cdc Port";
    // The quotes in the boot id check that the owner's texts are escaped like those of the entry;
    // unescaped, the first inner quote would end the word.
    entry.owner = CComOwner{{4711, 99, "boot \"id\""}, {"/dev/pts/7", 136, 7}};
    const std::string text = FormatComEntry(entry) + "\n";
    const CComRegistryText parsed = ParseComRegistry(text);
    ASSERT_EQ(parsed.lines.size(), 1u);
    EXPECT_EQ(parsed.lines[0].entry.owner, entry.owner);
    // nEnd lies past both lines, so cutting the entry up to there takes its owner line with it.
    EXPECT_EQ(parsed.lines[0].nEnd, text.size());
    // The entry's own line is what earlier readers know; the owner is a comment line to them.
    const std::size_t lineEnd = text.find('\n');
    EXPECT_EQ(text.substr(0, lineEnd),
              "COM12 manual \"/run/user/1000/corvanel-sim/update\" \"Stage Controller Usb Cdc "
              "Port\"");
    EXPECT_EQ(text[lineEnd + 1], '#');
}

}  // namespace
