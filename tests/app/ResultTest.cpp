#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/PlatformFile.h"
#include "app/Result.h"
#include "app/Settings.h"
#include "app/TextFile.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;

struct CErrnoCase {
    const char* name;
    int nError;
    ECause eCause;
    friend void PrintTo(const CErrnoCase& c, std::ostream* os) { *os << c.name; }
};

class CauseOfErrnoTest : public ::testing::TestWithParam<CErrnoCase> {};

// The tools act on the cause: a wrong mapping gives the wrong advice.
TEST_P(CauseOfErrnoTest, MapsTheSystemsNumberToItsCause) {
    EXPECT_EQ(CauseOfErrno(GetParam().nError), GetParam().eCause);
}

INSTANTIATE_TEST_SUITE_P(Numbers, CauseOfErrnoTest,
                         ::testing::Values(CErrnoCase{"NoEntry", ENOENT, ECause::NotFound},
                                           CErrnoCase{"FileOnThePath", ENOTDIR, ECause::NotFound},
                                           CErrnoCase{"Denied", EACCES, ECause::AccessDenied},
                                           CErrnoCase{"NotPermitted", EPERM, ECause::AccessDenied},
                                           CErrnoCase{"ReadOnly", EROFS, ECause::AccessDenied},
                                           CErrnoCase{"Busy", EBUSY, ECause::Busy},
                                           CErrnoCase{"WouldBlock", EWOULDBLOCK, ECause::Busy},
                                           CErrnoCase{"DiskFull", ENOSPC, ECause::NoSpace},
                                           CErrnoCase{"TooLarge", EFBIG, ECause::NoSpace},
                                           CErrnoCase{"Interrupted", EINTR, ECause::Cancelled},
                                           CErrnoCase{"InputOutput", EIO, ECause::Io},
                                           CErrnoCase{"NoDevice", ENXIO, ECause::Io},
                                           CErrnoCase{"NoNumber", 0, ECause::Io}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(StatusTest, FromErrnoKeepsTheCauseTheNumberAndTheSystemsWords) {
    const CStatus status = CStatus::FromErrno(EACCES, "cannot open x");
    EXPECT_FALSE(status);
    EXPECT_EQ(status.Cause(), ECause::AccessDenied);
    EXPECT_EQ(status.Code(), EACCES);
    EXPECT_EQ(status.Text(), "cannot open x: " + FileErrorText(EACCES));
    EXPECT_TRUE(CStatus());
    EXPECT_EQ(CStatus().Cause(), ECause::None);
}

TEST(ResultTest, AFailureGivesNoValue) {
    const CResult<std::string> failed(ECause::BadFormat, "bad");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.Value(), "");
    EXPECT_EQ(failed.Status().Text(), "bad");
    const CResult<std::string> done(std::string("value"));
    EXPECT_TRUE(done);
    EXPECT_EQ(done.Value(), "value");
}

// A settings file that is there but cannot be read must not be taken for a missing one: the
// write would replace it and lose its other lines.
TEST(ResultTest, OnlyAMissingFileIsNotFound) {
    CTempDir dir;
    EXPECT_EQ(ReadSmallTextFile(dir.Path() / "absent.ini").Cause(), ECause::NotFound);
    fs::create_directory(dir.Path() / "folder.ini");
    const CResult<std::string> folder = ReadSmallTextFile(dir.Path() / "folder.ini");
    EXPECT_FALSE(folder);
    EXPECT_NE(folder.Cause(), ECause::NotFound);
    EXPECT_FALSE(WriteComPort(dir.Path() / "folder.ini", 3));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "folder.ini"));
}

}  // namespace
