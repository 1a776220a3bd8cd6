#include "writer/CommandThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/StringTable.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/writer/ScriptedLink.h"
#include "writer/Results.h"

// Found by argument lookup, so it lives beside CWorkerEvent.
void PrintTo(const CWorkerEvent& event, std::ostream* out) {
    *out << "{" << std::hex << event.nMessage << std::dec << ", " << event.wParam << ", "
         << event.lParam << "}";
}

namespace {

using namespace corvanel::test;

constexpr std::uint32_t kAreaStart = 0xFFF80000u;
constexpr std::uint32_t kAreaEnd = 0xFFFFDFFFu;

/// An Intel HEX line with a correct checksum and a CR LF end.
std::string HexLine(std::uint16_t address, std::uint8_t type,
                    const std::vector<std::uint8_t>& data) {
    return IntelHexLine(type, address, data) + "\r\n";
}

/// `records` 16-byte records from FFF80000 on, then the end record.
std::string Image(int records, std::uint16_t outsideAt = 0) {
    std::string text = HexLine(0, 0x04, {0xFF, 0xF8});
    for (int i = 0; i < records; ++i) {
        std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(i));
        text += HexLine(static_cast<std::uint16_t>(i * 16), 0x00, data);
        if (outsideAt != 0 && i == records / 2) {
            // A record in the upper page, above the write window.
            text += HexLine(0, 0x04, {0xFF, 0xFF}) + HexLine(outsideAt, 0x00, data) +
                    HexLine(0, 0x04, {0xFF, 0xF8});
        }
    }
    return text + HexLine(0, 0x01, {});
}

/// Collects the worker's messages, noting whether the port was still open at each.
class CCollectingSink : public IWorkerEventSink {
  public:
    explicit CCollectingSink(const std::atomic<bool>& portOpen) : m_portOpen(portOpen) {}

    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({message, wParam, lParam});
        if (message == WM_CMD_END) {
            m_bPortOpenAtEnd = m_portOpen.load();
        }
    }
    std::vector<CWorkerEvent> Events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool PortOpenAtEnd() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bPortOpenAtEnd;
    }

  private:
    const std::atomic<bool>& m_portOpen;
    mutable std::mutex m_mutex;
    std::vector<CWorkerEvent> m_events;
    bool m_bPortOpenAtEnd = true;
};

/// Hands the worker a scripted link it owns only by name: closing it marks it closed.
class CClosingLink : public ISerialLink {
  public:
    CClosingLink(CScriptedLink& link, std::atomic<bool>& open) : m_link(link), m_open(open) {
        m_open = true;
    }
    ~CClosingLink() override { m_open = false; }
    CClosingLink(const CClosingLink&) = delete;
    CClosingLink& operator=(const CClosingLink&) = delete;

    int Write(const std::uint8_t* buffer, int length) override {
        return m_link.Write(buffer, length);
    }
    int Read(std::uint8_t* buffer, int length) override { return m_link.Read(buffer, length); }
    int ReadContinue(std::uint8_t* buffer, int length) override {
        return m_link.ReadContinue(buffer, length);
    }
    void DiscardInput() override { m_link.DiscardInput(); }

  private:
    CScriptedLink& m_link;
    std::atomic<bool>& m_open;
};

class CommandThreadTest : public ::testing::Test {
  protected:
    /// Runs one write of `image` (no file when empty) on the worker's thread.
    void RunWrite(const std::string& image, bool portPresent = true) {
        const std::string path = image.empty() ? (m_dir.Path() / "missing.fwu").string()
                                               : m_dir.Write("image.fwu", image).string();
        CWriteHooks hooks = DefaultWriteHooks();
        hooks.fnOpenPort = [&, portPresent](const CCommandThread&,
                                            CPortFailure& failure) -> std::unique_ptr<ISerialLink> {
            if (!portPresent) {
                failure.eCause = ESerialError::NotFound;
                return nullptr;
            }
            return std::make_unique<CClosingLink>(m_link, m_bPortOpen);
        };
        CCommandThread worker(m_sink, hooks);
        worker.m_pbWriting = &m_nWriting;
        worker.m_nComPort = 7;
        worker.m_strFilePath = path;
        worker.m_dwAreaStart = kAreaStart;
        worker.m_dwAreaEnd = kAreaEnd;
        ASSERT_TRUE(worker.Start());
        worker.Join();
        m_eRunEnd = worker.GetRunEnd();
        m_nResult = worker.GetResult();
    }

    std::vector<CWorkerEvent> Events() const { return m_sink.Events(); }

    CTempDir m_dir;
    std::atomic<int> m_nWriting{1};
    std::atomic<bool> m_bPortOpen{false};
    CScriptedLink m_link{{}};
    CCollectingSink m_sink{m_bPortOpen};
    ERunEnd m_eRunEnd = ERunEnd::NotRun;
    int m_nResult = 99;
};

const CWorkerEvent kStart{WM_CMD_INFO, IDS_UPDATE_START, 0};
const CWorkerEvent kEnd{WM_CMD_END, 0, 0};

TEST_F(CommandThreadTest, PortMissingReportsThePortAndNothingElse) {
    RunWrite(Image(4), false);
    EXPECT_THAT(Events(), ::testing::ElementsAre(CWorkerEvent{WM_CMD_COMERROR, 103, 7}, kEnd));
    EXPECT_EQ(m_eRunEnd, ERunEnd::PortNotOpened);
}

TEST_F(CommandThreadTest, FileMissingIsReportedAfterTheStartNotice) {
    RunWrite("");
    EXPECT_THAT(Events(),
                ::testing::ElementsAre(kStart, CWorkerEvent{WM_CMD_ERROR, 32787, 0}, kEnd));
    EXPECT_FALSE(m_sink.PortOpenAtEnd());
    EXPECT_EQ(m_eRunEnd, ERunEnd::FileNotOpened);
}

struct CRefusedCase {
    const char* pszName;
    std::string strImage;
    CWorkerEvent result;
    int nResult;
};

void PrintTo(const CRefusedCase& row, std::ostream* out) {
    *out << row.pszName;
}

class RefusedImageTest : public CommandThreadTest,
                         public ::testing::WithParamInterface<CRefusedCase> {};

TEST_P(RefusedImageTest, IsReportedWithoutSendingAnything) {
    m_link.SetReplyAfterScript(Ack());
    RunWrite(GetParam().strImage);
    EXPECT_THAT(Events(), ::testing::ElementsAre(kStart, GetParam().result, kEnd));
    EXPECT_THAT(m_link.SentFrames(), ::testing::IsEmpty());
    EXPECT_FALSE(m_sink.PortOpenAtEnd());
    EXPECT_EQ(m_nResult, GetParam().nResult);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedImageTest,
    ::testing::Values(CRefusedCase{"FormatError",
                                   Image(4) + "garbage\r\n",
                                   {WM_CMD_ERROR, 32788, 0},
                                   kResultFormatError},
                      // The last record ends past FFFFDFFF, below the vector area.
                      CRefusedCase{"SizeError",
                                   HexLine(0, 0x04, {0xFF, 0xFF}) +
                                       HexLine(0xDFF8, 0x00, std::vector<std::uint8_t>(16, 1)) +
                                       HexLine(0, 0x01, {}),
                                   {WM_CMD_ERROR, 32792, 0},
                                   kResultSizeError},
                      // Found by the whole-image check before the first frame.
                      CRefusedCase{"RecordOutsideTheWindow",
                                   Image(8, 0xE000),
                                   {WM_CMD_INFO, 32798, 0},
                                   kResultOutsideArea}),
    [](const ::testing::TestParamInfo<CRefusedCase>& param) { return param.param.pszName; });

TEST_F(CommandThreadTest, SuccessPostsRisingPercentagesThenTheResult) {
    m_link.SetReplyAfterScript(Ack());
    RunWrite(Image(300));
    const std::vector<CWorkerEvent> events = Events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), kStart);
    EXPECT_EQ(events[events.size() - 2], (CWorkerEvent{WM_CMD_INFO, 32776, 0}));
    EXPECT_EQ(events.back(), kEnd);
    std::vector<std::intptr_t> percents;
    for (std::size_t i = 1; i + 2 < events.size(); ++i) {
        ASSERT_EQ(events[i].nMessage, WM_CMD_PROGRESS) << i;
        EXPECT_EQ(events[i].wParam, 0u);
        percents.push_back(events[i].lParam);
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end(), std::less_equal<>()))
        << "percentages must rise without repeats";
    // 300 records of 16 bytes in one-block frames over ~13 KB: nearly every percentage shows.
    EXPECT_GT(percents.size(), 90u);
    EXPECT_FALSE(m_sink.PortOpenAtEnd());
    EXPECT_EQ(m_nResult, 0);
    EXPECT_EQ(m_link.SentFrames().back(), "F0 02 00 FD");
}

TEST_F(CommandThreadTest, StopRequestFromAnotherThreadEndsTheRunBeforeTheEndFrame) {
    std::promise<void> sent;
    std::promise<void> cleared;
    std::future<void> clearedFuture = cleared.get_future();
    std::vector<CScriptStep> script(4, CScriptStep{"", Ack(), nullptr});
    script[2].fnOnSent = [&] {
        sent.set_value();
        clearedFuture.wait();  // the stop request comes while this frame is in flight
    };
    m_link = CScriptedLink(script);
    m_link.SetReplyAfterScript(Ack());
    std::thread requester([&] {
        sent.get_future().wait();
        m_nWriting.store(0);
        cleared.set_value();
    });
    RunWrite(Image(40));
    requester.join();

    const std::vector<CWorkerEvent> events = Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], (CWorkerEvent{WM_CMD_INFO, 32796, 0}));
    EXPECT_EQ(events.back(), kEnd);
    EXPECT_EQ(m_link.SentFrames().size(), 3u);
    EXPECT_EQ(m_nResult, kResultCancelled);
    EXPECT_FALSE(m_sink.PortOpenAtEnd());
}

struct CExchangeEndCase {
    const char* pszName;
    CReply reply;  ///< the answer to the second data frame
    CWorkerEvent result;
};

void PrintTo(const CExchangeEndCase& row, std::ostream* out) {
    *out << row.pszName;
}

class ExchangeEndTest : public CommandThreadTest,
                        public ::testing::WithParamInterface<CExchangeEndCase> {};

TEST_P(ExchangeEndTest, PostsOneResultAndClosesThePort) {
    std::vector<CScriptStep> script(3, CScriptStep{"", Ack(), nullptr});
    script.push_back({"", GetParam().reply, nullptr});
    m_link = CScriptedLink(script);
    m_link.SetReplyAfterScript(None());
    RunWrite(Image(10));
    const std::vector<CWorkerEvent> events = Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], GetParam().result);
    EXPECT_EQ(events.back(), kEnd);
    const auto results = std::count_if(events.begin(), events.end(), [](const CWorkerEvent& e) {
        return e.nMessage == WM_CMD_ERROR || (e.nMessage == WM_CMD_INFO && e.wParam != 32775);
    });
    EXPECT_EQ(results, 1);
    EXPECT_FALSE(m_sink.PortOpenAtEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeEndTest,
    ::testing::Values(CExchangeEndCase{"ControllerStopped", Status(0xF0), {WM_CMD_ERROR, 32791, 0}},
                      CExchangeEndCase{"NoMoreReplies", None(), {WM_CMD_ERROR, 32790, 0}},
                      CExchangeEndCase{"SendFails", WriteFails(), {WM_CMD_ERROR, 32789, 0}},
                      CExchangeEndCase{"HangUp", HangUp(), {WM_CMD_ERROR, 32790, 0}}),
    [](const ::testing::TestParamInfo<CExchangeEndCase>& param) { return param.param.pszName; });

}  // namespace
