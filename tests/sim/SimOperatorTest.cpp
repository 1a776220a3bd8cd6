// The operator's decisions, step by step on a clock of its own.
#include <gtest/gtest.h>

#include "sim/SimOperator.h"

namespace {

using namespace std::chrono_literals;
using EAction = CSimOperator::EAction;

// enter 300 ms, leave 500 ms, arrive 600 ms, give up 3000 ms.
COperatorSetup DefaultSetup() {
    // The delays are COperatorSetup's own defaults, and the times in the cases below are reckoned
    // from them. A unit that reports 01.033 counts as current; the steps' default, 01.032, does
    // not.
    COperatorSetup setup;
    setup.strCurrentVersion = "01.033";
    return setup;
}

CSimReply Reply(ESimItem item, bool endAcknowledged = false) {
    CSimReply reply;
    reply.m_eItem = item;
    reply.m_bEndAcknowledged = endAcknowledged;
    return reply;
}

// An hour past the clock's zero, so that a step at 0 ms differs from a default-constructed
// SimTime.
const SimTime t0 = SimTime{} + 1h;

// One step: an event at a time after t0, or the action the operator takes at that time.
struct CStep {
    // The kind decides which fields count: Appear uses eMode; Answer uses eItem, strVersion and
    // bEndAcknowledged; Act uses eExpected. The rest keep their defaults.
    enum class EKind { Appear, Answer, Act } eKind;
    std::chrono::milliseconds at;
    ESimMode eMode = ESimMode::Normal;
    ESimItem eItem = ESimItem::Other;
    std::string strVersion = "01.032";
    bool bEndAcknowledged = false;
    EAction eExpected = EAction::None;
};

CStep Appear(std::chrono::milliseconds at, ESimMode mode) {
    return {CStep::EKind::Appear, at, mode};
}
CStep Answer(std::chrono::milliseconds at, ESimItem item, std::string version = "01.032",
             bool endAcknowledged = false) {
    // The mode is a filler needed to reach the later fields by position; an Answer step does not
    // read it.
    return {CStep::EKind::Answer, at, ESimMode::Normal, item, std::move(version), endAcknowledged};
}
CStep Act(std::chrono::milliseconds at, EAction expected) {
    // eExpected is the last field, so it is set by name instead of spelling out those before it.
    CStep step{CStep::EKind::Act, at};
    step.eExpected = expected;
    return step;
}

struct CCycleCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<CStep> steps;
};

class SimOperatorTest : public ::testing::TestWithParam<CCycleCase> {};

// Plays the steps in order against one operator, so each builds on the state left by those before
// it. Time is just an argument, so no step really waits and a delay can be checked to the
// millisecond.
TEST_P(SimOperatorTest, ActsWhenDue) {
    CSimOperator op(DefaultSetup());
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const CStep& step = GetParam().steps[i];
        const SimTime now = t0 + step.at;
        switch (step.eKind) {
            case CStep::EKind::Appear:
                op.PortAppeared(step.eMode, now);
                break;
            case CStep::EKind::Answer:
                op.Answered(Reply(step.eItem, step.bEndAcknowledged), now, step.strVersion);
                break;
            case CStep::EKind::Act:
                // Take is more than a query: an action it returns moves the operator on, so Act
                // steps cannot be added or reordered freely.
                EXPECT_EQ(op.Take(now), step.eExpected) << "step " << i;
                break;
        }
    }
}

// Pairs of Act steps 1 ms apart pin a delay: appearing at 0 gives None at 299 and EnterUpdate at
// 300. In WholeCycle the last read at 4300 leads to Leave at 4800, Arrive at 5400 and EnterUpdate
// at 5700; None at 4100, past 1020 + 3000, shows that a unit away for its reset is not given up.
// In StoppedWriteIsGivenUp the second Start renews the limit, 10200 + 3000 = 13200, while a unit
// in update mode that nobody has written to waits without one.
INSTANTIATE_TEST_SUITE_P(
    Cycles, SimOperatorTest,
    ::testing::Values(
        CCycleCase{"WholeCycle",
                   {Appear(0ms, ESimMode::Normal), Act(299ms, EAction::None),
                    Act(300ms, EAction::EnterUpdate), Appear(400ms, ESimMode::Update),
                    Answer(500ms, ESimItem::Start), Answer(600ms, ESimItem::End, "", true),
                    // Restarted by the simulator into normal mode: registration.
                    Appear(900ms, ESimMode::Normal), Act(950ms, EAction::None),
                    Answer(1000ms, ESimItem::FwRead), Answer(1010ms, ESimItem::FwSet, "01.033"),
                    Answer(1020ms, ESimItem::Reset, "01.033"), Act(4100ms, EAction::None),
                    // Back from the reset; read back, then quiet: unplugged, and the next.
                    Appear(4200ms, ESimMode::Normal), Answer(4300ms, ESimItem::FwRead, "01.033"),
                    Act(4799ms, EAction::None), Act(4800ms, EAction::Leave),
                    Act(5399ms, EAction::None), Act(5400ms, EAction::Arrive),
                    Appear(5400ms, ESimMode::Normal), Act(5700ms, EAction::EnterUpdate)}},
        CCycleCase{"CurrentUnitAskedFirstIsLeftAlone",
                   {Appear(0ms, ESimMode::Normal), Answer(100ms, ESimItem::FwRead, "01.033"),
                    Act(300ms, EAction::None), Act(600ms, EAction::Leave)}},
        CCycleCase{"CurrentUnitNotAskedIsUpdated",
                   {Appear(0ms, ESimMode::Normal), Answer(100ms, ESimItem::Mode, "01.033"),
                    Act(300ms, EAction::EnterUpdate)}},
        CCycleCase{"StoppedWriteIsGivenUp",
                   {Appear(0ms, ESimMode::Update), Act(10000ms, EAction::None),
                    Answer(10100ms, ESimItem::Start), Answer(10200ms, ESimItem::Start),
                    Act(13199ms, EAction::None), Act(13200ms, EAction::Leave)}},
        CCycleCase{"WrittenUnitNobodyRegistersIsGivenUp",
                   {Appear(0ms, ESimMode::Update), Answer(100ms, ESimItem::End, "", true),
                    Appear(500ms, ESimMode::Normal), Act(3499ms, EAction::None),
                    Act(3500ms, EAction::Leave)}},
        CCycleCase{"WrittenUnitAlreadyCurrentLeavesWithoutAReset",
                   {Appear(0ms, ESimMode::Update), Answer(100ms, ESimItem::End, "", true),
                    Appear(500ms, ESimMode::Normal), Answer(600ms, ESimItem::FwRead, "01.033"),
                    Act(1100ms, EAction::Leave)}},
        CCycleCase{"ResetWithoutARegistrationIsNoEnd",
                   {Appear(0ms, ESimMode::Normal), Answer(100ms, ESimItem::Reset),
                    Appear(200ms, ESimMode::Normal), Act(499ms, EAction::None),
                    Act(500ms, EAction::EnterUpdate)}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SimOperator, CountsItsUnits) {
    CSimOperator op(DefaultSetup());
    // The first unit counts from construction, before any port has appeared.
    EXPECT_EQ(op.Units(), 1u);
    op.PortAppeared(ESimMode::Normal, t0);
    op.Answered(Reply(ESimItem::FwRead), t0, "01.033");
    // Reading the current version makes the unit done, so what is due is leaving after 500 ms, not
    // entering update mode after 300 ms.
    EXPECT_EQ(op.NextDue(), t0 + 500ms);
    EXPECT_EQ(op.Take(t0 + 500ms), EAction::Leave);
    // The 600 ms until the next unit run from the Leave at 500 ms, hence 1100 ms.
    EXPECT_EQ(op.Take(t0 + 1100ms), EAction::Arrive);
    EXPECT_EQ(op.Units(), 2u);
    // After Arrive nothing is due until PortAppeared reports the new unit's port; SimTime::max()
    // stands for that.
    EXPECT_EQ(op.NextDue(), SimTime::max());
}

}  // namespace
