#include "writer/FlashExchange.h"

#include <algorithm>

#include "serial/SerialLink.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

/// Re-sends allowed in one run, over all its frames together.
constexpr int kMaxResends = 2;
/// A reply's command and count bytes, read before the rest.
constexpr int kReplyHead = 2;
/// Send failure inside SendAndReceive, distinct from the link's read results.
constexpr int kSendFailed = -2;

}  // namespace

EReplyVerdict JudgeReply(const std::array<std::uint8_t, kReplyBufferSize>& reply, int received) {
    const std::size_t count = reply[1];
    // The checksum range starts at byte 1; a count past the buffer's end cannot be summed
    // without reading outside it, so such a reply simply fails.
    if (received < 1 || count + 1 > reply.size()) {
        return EReplyVerdict::Resend;
    }
    if (reply[static_cast<std::size_t>(received) - 1] != CheckSum(reply.data() + 1, count)) {
        return EReplyVerdict::Resend;
    }
    switch (reply[2]) {
        case kStatusAck:
            return EReplyVerdict::Acknowledged;
        case kStatusResend:
            return EReplyVerdict::Resend;
        case kStatusStopped:
            return EReplyVerdict::Stopped;
        default:
            return EReplyVerdict::Failed;
    }
}

CFlashExchange::CFlashExchange(ISerialLink& link, IBlockSource& source, std::uint32_t areaStart,
                               std::uint32_t areaEnd, const std::atomic<int>& writing)
    : m_link(link),
      m_source(source),
      m_dwAreaStart(areaStart),
      m_dwAreaEnd(areaEnd),
      m_nWriting(writing) {}

int CFlashExchange::Run() {
    m_eState = EState::Starting;
    m_stats = {};
    int nRetry = 0;
    bool bResend = false;
    for (;;) {
        // The stop request is honoured before every frame, re-sends included, until the end
        // frame has gone out: from then on the data are all written, and the controller's
        // answer to the end frame (a re-send of it included) is the result of the write.
        const bool endSent = m_eState == EState::Ending || m_eState == EState::Done;
        if (!endSent && m_nWriting.load() == 0) {
            return kResultCancelled;
        }
        if (m_eState == EState::Done) {
            return kResultOk;
        }
        if (bResend) {
            ++m_stats.nResends;
        } else {
            const int chosen = ChooseFrame();
            if (chosen != 0) {
                return chosen;
            }
        }
        bResend = false;

        const int received = SendAndReceive();
        if (received == kSendFailed) {
            return kResultSendError;
        }
        if (received < 0) {
            return kResultReceiveError;
        }
        const EReplyVerdict verdict =
            received == 0 ? EReplyVerdict::Resend : JudgeReply(m_byReply, received);
        switch (verdict) {
            case EReplyVerdict::Acknowledged:
                break;
            case EReplyVerdict::Resend:
                if (nRetry >= kMaxResends) {
                    return kResultReceiveError;
                }
                // Counted once it goes out: a stop request may come first.
                ++nRetry;
                bResend = true;
                continue;
            case EReplyVerdict::Stopped:
                return kResultProcessStopped;
            case EReplyVerdict::Failed:
                return kResultReceiveError;
        }

        if (m_eState == EState::Starting) {
            m_eState = EState::SendingData;
            m_stats.bStartAcknowledged = true;
        } else if (m_eState == EState::Ending) {
            m_eState = EState::Done;
        }
        // Between the chunks of one long record the position has not moved on.
        if (m_fnProgress && !m_source.HasWaitingChunks()) {
            m_fnProgress(m_source.GetPosition());
        }
    }
}

int CFlashExchange::ChooseFrame() {
    if (m_eState == EState::Starting) {
        MakeRecordStart(m_byFrame.data(), m_dwAreaStart, m_dwAreaEnd);
        m_nWriteSize = kStartFrameLength;
        // Blocks are counted from the start frame on: the address offset begins at 0.
        m_source.Rewind();
        return kResultOk;
    }
    CBlock block;
    const int next = m_source.GetNextBlock(block);
    if (next == kNextEnd) {
        MakeRecordEnd(m_byFrame.data());
        m_nWriteSize = kEndFrameLength;
        m_eState = EState::Ending;
        return kResultOk;
    }
    if (next != kNextBlock) {
        return next < 0 ? next : kResultFormatError;
    }
    if (block.nLength > kMaxBlockData) {
        // A block that does not fit one frame's count byte cannot be sent as it is.
        return kResultFormatError;
    }
    m_nWriteSize =
        MakeRecordData(m_byFrame.data(), block.dwAddress, block.byData.data(), block.nLength);
    ++m_stats.nDataFrames;
    return kResultOk;
}

int CFlashExchange::SendAndReceive() {
    // Bytes still waiting belong to an earlier reply (the late rest of a split one); read now,
    // they would pass for the start of this frame's reply.
    m_link.DiscardInput();
    const int written = m_link.Write(m_byFrame.data(), static_cast<int>(m_nWriteSize));
    ++m_stats.nFramesSent;
    if (written < 0) {
        return kSendFailed;
    }
    m_stats.nBytesSent += static_cast<std::uint64_t>(written);

    m_byReply.fill(0);
    const int received = m_options.eReplyRead == EReplyRead::WholeFrame
                             ? ReadWholeFrame()
                             : m_link.Read(m_byReply.data(), static_cast<int>(m_byReply.size()));
    if (received > 0) {
        m_stats.nBytesReceived += static_cast<std::uint64_t>(received);
    }
    return received;
}

int CFlashExchange::ReadWholeFrame() {
    const int head = m_link.Read(m_byReply.data(), kReplyHead);
    if (head < kReplyHead) {
        // Nothing came (0), the link failed (-1), or one byte came and the quiet gap followed:
        // that byte alone is the reply.
        return head;
    }
    // The count byte tells how many bytes follow it; never more than the buffer holds.
    const int rest = std::min<int>(m_byReply[1], static_cast<int>(m_byReply.size()) - kReplyHead);
    if (rest == 0) {
        return head;
    }
    const int more = m_link.ReadContinue(m_byReply.data() + kReplyHead, rest);
    if (more < 0) {
        return more;
    }
    // A reply that stops short has been judged after the gap, as a gap-waiting read would.
    return head + more;
}
