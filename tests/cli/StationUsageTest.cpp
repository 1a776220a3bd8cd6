// corvanel station's refusals before it watches any port: identities missing, the same, or
// malformed, and an image it cannot use; nothing is recorded.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::CToolRun;

struct CRefusalCase {
    const char* pszName;
    std::vector<std::string> args;
    int nStatus;
    const char* pszErr;  ///< what standard error holds
};

void PrintTo(const CRefusalCase& row, std::ostream* out) {
    *out << row.pszName;
}

class StationRefusalTest : public ::testing::TestWithParam<CRefusalCase> {};

TEST_P(StationRefusalTest, EndsBeforeWatchingWithNoRecord) {
    CTempDir dir;
    dir.Write("image.fwu", corvanel::test::SmallImage());
    dir.Write("bad.fwu", ":10000000\n");
    std::vector<std::string> args{"station"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    CToolRun run(dir, args);
    EXPECT_EQ(run.Wait(), GetParam().nStatus) << run.Err();
    EXPECT_NE(run.Err().find(GetParam().pszErr), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out(), "");
    EXPECT_TRUE(corvanel::test::RunRecords(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationRefusalTest,
    ::testing::Values(
        CRefusalCase{"SameIdentities",
                     {"image.fwu", "--update-id", "1209:0001", "--normal-id", "1209:0001"},
                     2,
                     "could not tell the modes apart; run 'corvanel ports'"},
        CRefusalCase{"SameIdentitiesInAnotherCase",
                     {"image.fwu", "--update-id", "ABCD:0001", "--normal-id", "abcd:0001"},
                     2,
                     "both abcd:0001"},
        CRefusalCase{"NoNormalIdentity",
                     {"image.fwu", "--update-id", "1209:0001"},
                     2,
                     "--update-id and --normal-id are needed"},
        CRefusalCase{"MalformedIdentity",
                     {"image.fwu", "--update-id", "1209-0001", "--normal-id", "1209:0002"},
                     2,
                     "VID:PID, four hex digits each"},
        CRefusalCase{
            "NoUnits",
            {"image.fwu", "--update-id", "1209:0001", "--normal-id", "1209:0002", "--units", "0"},
            2,
            "--units needs a count"},
        CRefusalCase{"MissingImage",
                     {"missing.fwu", "--update-id", "1209:0001", "--normal-id", "1209:0002"},
                     21,
                     "missing.fwu"},
        CRefusalCase{"RefusedImage",
                     {"bad.fwu", "--update-id", "1209:0001", "--normal-id", "1209:0002"},
                     4,
                     "bad.fwu:1:"}));

}  // namespace
