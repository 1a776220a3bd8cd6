#include "sim/NormalModel.h"

#include <gtest/gtest.h>

namespace {

class NormalModelTest : public ::testing::Test {
  protected:
    // Sends `text` and returns each reply's bytes as text.
    std::vector<std::string> Send(const std::string& text) {
        std::vector<CSimReply> replies;
        m_model.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), replies);
        m_last = replies;
        std::vector<std::string> out;
        for (const CSimReply& reply : replies) {
            const std::vector<std::uint8_t> bytes = reply.Bytes();
            out.emplace_back(bytes.begin(), bytes.end());
        }
        return out;
    }
    using Replies = std::vector<std::string>;

    CFaultPlan m_faults;
    CSimTrace m_trace;
    CNormalModel m_model{"01.032", "LOCAL", m_faults, m_trace};
    std::vector<CSimReply> m_last;
};

TEST_F(NormalModelTest, CommandsOfTheRegistration) {
    EXPECT_EQ(Send("MODE?\r\n"), Replies{"LOCAL\r\n"});
    EXPECT_EQ(Send("FV_FR:\r\n"), Replies{"01.032\r\n"});
    EXPECT_EQ(Send("FV_FS:01.033\r\n"), Replies{"01.033\r\n"});
    EXPECT_EQ(m_model.Version(), "01.033");
    EXPECT_EQ(Send("FV_FR:\r\n"), Replies{"01.033\r\n"});
    EXPECT_EQ(Send("RESET:\r\n"), Replies{""});
    ASSERT_EQ(m_last.size(), 1u);
    EXPECT_EQ(m_last[0].m_portAction, EPortAction::Reset);
    EXPECT_EQ(m_model.Version(), "01.033");  // kept across the reset
}

TEST_F(NormalModelTest, CommandsSplitAcrossReadsAndJoinedInOne) {
    EXPECT_TRUE(Send("FV_F").empty());
    EXPECT_TRUE(Send("R:\r").empty());
    EXPECT_EQ(Send("\nMODE?\r\nFV_FR:\r\n"), (Replies{"01.032\r\n", "LOCAL\r\n", "01.032\r\n"}));
}

TEST_F(NormalModelTest, UnknownAndMalformedCommandsGetTheErrorReply) {
    EXPECT_EQ(Send("MODE\r\n"), Replies{"ERROR\r\n"});
    EXPECT_EQ(Send("mode?\r\n"), Replies{"ERROR\r\n"});
    EXPECT_EQ(Send("MODE?\n\r\n"), Replies{"ERROR\r\n"});  // a bare LF ends nothing
    EXPECT_EQ(Send("FV_FS:\r\n"), Replies{"ERROR\r\n"});
    EXPECT_EQ(Send("FV_FS:01 033\r\n"), Replies{"ERROR\r\n"});
    EXPECT_EQ(Send("FV_FS:01234567890123456\r\n"), Replies{"ERROR\r\n"});
    EXPECT_EQ(m_model.Version(), "01.032");
}

TEST_F(NormalModelTest, OverlongLineIsOneErrorAndTheNextCommandWorks) {
    EXPECT_EQ(Send(std::string(1000, 'A').append("\r\nMODE?\r\n")),
              (Replies{"ERROR\r\n", "LOCAL\r\n"}));
    // A CR LF that straddles the length limit still ends the line.
    EXPECT_EQ(Send(std::string(CNormalModel::kMaxLine - 1, 'B').append("\r\nFV_FR:\r\n")),
              (Replies{"ERROR\r\n", "01.032\r\n"}));
}

TEST_F(NormalModelTest, FaultsChangeTheWireNotTheController) {
    ASSERT_TRUE(m_faults.Add("FV_FS:reply=01.099", nullptr));
    ASSERT_TRUE(m_faults.Add("FV_FR:#2:noreply", nullptr));
    ASSERT_TRUE(m_faults.Add("MODE?:split=30ms,before=00", nullptr));
    EXPECT_EQ(Send("FV_FS:01.033\r\n"), Replies{"01.099\r\n"});
    EXPECT_EQ(m_model.Version(), "01.033");
    EXPECT_EQ(Send("FV_FR:\r\n"), Replies{"01.033\r\n"});
    EXPECT_EQ(Send("FV_FR:\r\n"), Replies{""});
    EXPECT_EQ(Send("MODE?\r\n"), Replies{std::string("\0LOCAL\r\n", 8)});
    ASSERT_EQ(m_last[0].m_pieces.size(), 2u);
    EXPECT_EQ(m_last[0].m_pieces[1].m_pause.count(), 30);
}

TEST_F(NormalModelTest, HangupFaultOnResetWins) {
    ASSERT_TRUE(m_faults.Add("RESET:hangup=3s", nullptr));
    Send("RESET:\r\n");
    ASSERT_EQ(m_last.size(), 1u);
    EXPECT_EQ(m_last[0].m_portAction, EPortAction::Hangup);
    EXPECT_EQ(m_last[0].m_portAway.count(), 3000);
}

TEST_F(NormalModelTest, TraceShowsCommandAndReply) {
    Send("FV_FS:01.033\r\n");
    EXPECT_EQ(m_trace.Lines(),
              std::vector<std::string>{"\"FV_FS:01.033\\r\\n\" (version 01.032 -> 01.033) -> "
                                       "\"01.033\\r\\n\""});
}

}  // namespace
