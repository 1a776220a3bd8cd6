#include "sim/FaultPlan.h"

#include <gtest/gtest.h>

namespace {

using ESelector = CFaultRule::ESelector;

TEST(FaultRule, SelectorOrdinalAndActions) {
    CFaultRule rule;
    std::string error;
    ASSERT_TRUE(ParseFaultRule("data#3:delay=2s,before=55 aa,split=20ms@1", rule, &error)) << error;
    EXPECT_EQ(rule.m_selector, ESelector::Data);
    EXPECT_EQ(rule.m_nOrdinal, 3u);
    EXPECT_EQ(rule.m_delay.count(), 2000);
    EXPECT_EQ(rule.m_before, (std::vector<std::uint8_t>{0x55, 0xAA}));
    EXPECT_TRUE(rule.m_bSplit);
    EXPECT_EQ(rule.m_splitGap.count(), 20);
    EXPECT_EQ(rule.m_nSplitAt, 1u);
}

// Command selectors may be written with or without their colon.
struct CSelectorCase {
    const char* m_szRule;
    ESelector m_selector;
    unsigned m_nOrdinal;
};

class FaultSelectorTest : public ::testing::TestWithParam<CSelectorCase> {};

TEST_P(FaultSelectorTest, Parses) {
    CFaultRule rule;
    std::string error;
    ASSERT_TRUE(ParseFaultRule(GetParam().m_szRule, rule, &error)) << error;
    EXPECT_EQ(rule.m_selector, GetParam().m_selector);
    EXPECT_EQ(rule.m_nOrdinal, GetParam().m_nOrdinal);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, FaultSelectorTest,
    ::testing::Values(CSelectorCase{"start:noreply", ESelector::Start, 0},
                      CSelectorCase{"end#2:ff", ESelector::End, 2},
                      CSelectorCase{"any#5:split=20ms", ESelector::AnyFrame, 5},
                      CSelectorCase{"MODE?:noreply", ESelector::Mode, 0},
                      CSelectorCase{"FV_FR::noreply", ESelector::FwRead, 0},
                      CSelectorCase{"FV_FR:noreply", ESelector::FwRead, 0},
                      CSelectorCase{"FV_FS:#2:reply=x", ESelector::FwSet, 2},
                      CSelectorCase{"FV_FS#2:reply=x", ESelector::FwSet, 2},
                      CSelectorCase{"RESET::hangup=5s", ESelector::Reset, 0},
                      CSelectorCase{"cmd#1:delay=300", ESelector::AnyCommand, 1}));

class BadFaultRuleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadFaultRuleTest, IsRefusedWithAReason) {
    CFaultRule rule;
    std::string error;
    EXPECT_FALSE(ParseFaultRule(GetParam(), rule, &error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Rules, BadFaultRuleTest,
                         ::testing::Values("", "data", "data:", "frame:noreply", "data#0:noreply",
                                           "data#x:noreply", "data#3noreply", "data:nothing",
                                           "data:status=1FF", "data:status=", "data:refuse*0",
                                           "data:refuse*", "data:split=", "data:split=5@0",
                                           "data:delay=5min", "data:before=5", "data:before=GG",
                                           "data:reply=x", "MODE?:badsum", "MODE?:refuse",
                                           "MODE?:status=00", "FV_FR:reply=\\q", "FV_FR:reply=\\x4",
                                           "data:noreply,", "data:delay=99999999"));

TEST(FaultPlan, OrdinalCountsEachKindAndEveryFrame) {
    CFaultPlan plan;
    ASSERT_TRUE(plan.Add("data#2:noreply", nullptr));
    ASSERT_TRUE(plan.Add("any#2:ff", nullptr));
    EXPECT_FALSE(plan.Next(ESimItem::Start, {1}).Any());
    const CFaultActions second = plan.Next(ESimItem::Data, {2});  // any#2, data#1
    EXPECT_TRUE(second.m_bSingleFF);
    EXPECT_FALSE(second.m_bNoReply);
    const CFaultActions third = plan.Next(ESimItem::Data, {3});  // data#2
    EXPECT_TRUE(third.m_bNoReply);
    EXPECT_FALSE(third.m_bSingleFF);
    EXPECT_EQ(third.m_strLabel, "data#2:noreply");
    EXPECT_FALSE(plan.Next(ESimItem::Data, {4}).Any());
}

TEST(FaultPlan, CommandsAndFramesCountApart) {
    CFaultPlan plan;
    ASSERT_TRUE(plan.Add("cmd#1:noreply", nullptr));
    ASSERT_TRUE(plan.Add("any#1:ff", nullptr));
    EXPECT_TRUE(plan.Next(ESimItem::Mode, {}).m_bNoReply);
    EXPECT_FALSE(plan.Next(ESimItem::Mode, {}).Any());
    EXPECT_TRUE(plan.Next(ESimItem::Start, {}).m_bSingleFF);
}

TEST(FaultPlan, RulesWithoutOrdinalApplyEveryTimeAndCombine) {
    CFaultPlan plan;
    ASSERT_TRUE(plan.Add("end:delay=10", nullptr));
    ASSERT_TRUE(plan.Add("any:delay=5,after=0A", nullptr));
    for (int i = 0; i < 3; ++i) {
        const CFaultActions actions = plan.Next(ESimItem::End, {});
        EXPECT_EQ(actions.m_delay.count(), 15);
        EXPECT_EQ(actions.m_after, std::vector<std::uint8_t>{0x0A});
        EXPECT_EQ(actions.m_strLabel, "end:delay=10; any:delay=5,after=0A");
    }
}

TEST(FaultPlan, ReplyTextEscapes) {
    CFaultRule rule;
    ASSERT_TRUE(ParseFaultRule("FV_FS:reply=01\\,033\\x00\\\\", rule, nullptr));
    EXPECT_EQ(rule.m_strReply, std::string("01,033\0\\", 8));
}

}  // namespace
