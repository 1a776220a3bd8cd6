// The run record's Linux cases: its mode, a FIFO in its place, the XDG state folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RunRecord.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;

CRunRecord SomeRecord() {
    CRunRecord record;
    record.strProgram = "corvanel";
    record.strOperation = "register";
    return record;
}

TEST(RunRecordTest, TheRecordIsTheUsersOwn) {
    CTempDir dir;
    const std::filesystem::path file = dir.Path() / "state" / "runs.jsonl";
    ASSERT_TRUE(AppendRunRecord(file, SomeRecord()));
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST(RunRecordTest, AFifoInTheRecordsPlaceIsAReasonNotAHang) {
    CTempDir dir;
    ASSERT_EQ(mkfifo((dir.Path() / "fifo.jsonl").c_str(), 0600), 0);
    const CStatus appended = AppendRunRecord(dir.Path() / "fifo.jsonl", SomeRecord());
    EXPECT_FALSE(appended);
    EXPECT_NE(appended.Text().find("is no regular file"), std::string::npos) << appended.Text();
    EXPECT_FALSE(ReadLastRunRecords(dir.Path() / "fifo.jsonl", 5));
}

TEST(RunRecordTest, DefaultPathFollowsXdgStateHome) {
    const CScopedEnv state("XDG_STATE_HOME", "/state");
    const CScopedEnv home("HOME", "/home/op");
    EXPECT_EQ(DefaultRunRecordPath(), "/state/CorvanelGUI/runs.jsonl");
    corvanel::test::SetEnv("XDG_STATE_HOME", "relative");  // not absolute: the default
    EXPECT_EQ(DefaultRunRecordPath(), "/home/op/.local/state/CorvanelGUI/runs.jsonl");
}

}  // namespace
