// corvanel write against the simulator over the links that hand a reply over whole: the write
// goes through with no frame sent twice. A reply the updater's 10 ms gap cut in two would have
// been sent again, and three such replies end a write with a receive error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CountTrace;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::SmallImage;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr int kWrites = 3;

class WriteLinkTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WriteLinkTest, WritesOneAfterTheOtherWithNoFrameSentTwice) {
    CTempDir dir;
    const std::unique_ptr<CSimulator> sim = corvanel::test::StartTestSim(
        {ESimMode::Update, GetParam(), {}, dir.Path() / "ports", nullptr});
    ASSERT_NE(sim, nullptr);
    const std::string port = sim->PortLink(ESimMode::Update).string();
    const std::filesystem::path image = dir.Write("image.hex", SmallImage());
    for (int i = 0; i < kWrites; ++i) {
        CToolRun run(dir, {"write", "--port", port, "--quiet", image.string()});
        ASSERT_EQ(run.Wait(), 0) << "write " << i << ": " << run.Out() << run.Err();
    }
    // SmallImage: 40 frames of 16 bytes, record i holding (i + b) & 0xFF.
    EXPECT_EQ(CountTrace(*sim, "start#"), kWrites);
    EXPECT_EQ(CountTrace(*sim, "data#"), 40 * kWrites);
    EXPECT_EQ(CountTrace(*sim, "end#"), kWrites);
    const std::vector<std::uint8_t> flash = sim->ReadFlash(kWindowStart, kWindowStart + 639);
    ASSERT_EQ(flash.size(), 640u);
    for (std::size_t at = 0; at < flash.size(); ++at) {
        ASSERT_EQ(flash[at], (at / 16 + at % 16) & 0xFF) << "at offset " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, WriteLinkTest, ::testing::Values("usb", "ideal"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
