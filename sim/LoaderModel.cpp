#include "sim/LoaderModel.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kSkippedShown = 16;

std::uint32_t BigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::string Hex32(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

bool KnownCommand(std::uint8_t command) {
    return command == kCmdStart || command == kCmdData || command == kCmdEnd;
}

// The count each command can carry; anything else means we are not at a frame's start.
bool CountFits(std::uint8_t command, std::uint8_t count) {
    switch (command) {
        case kCmdStart:
            return count == kStartFrameLength - 2;
        case kCmdData:
            return count >= 5;
        default:
            return count == kEndFrameLength - 2;
    }
}

std::vector<std::uint8_t> StatusReply(std::uint8_t status) {
    std::vector<std::uint8_t> reply = {0x00, 0x02, status, 0x00};
    reply[3] = CheckSum(reply.data() + 1, 2);
    return reply;
}

}  // namespace

CLoaderModel::CLoaderModel(CFlashModel& flash, CFaultPlan& faults, CSimTrace& trace)
    : m_flash(flash), m_faults(faults), m_trace(trace) {}

void CLoaderModel::Reset() {
    FlushSkipped();
    m_nFill = 0;
    m_state = EState::Idle;
}

void CLoaderModel::Feed(const std::uint8_t* data, std::size_t length, SimTime now,
                        std::vector<CSimReply>& replies) {
    for (std::size_t i = 0; i < length; ++i) {
        TakeByte(data[i], now, replies);
    }
}

void CLoaderModel::TakeByte(std::uint8_t byte, SimTime now, std::vector<CSimReply>& replies) {
    if (m_nFill > 0 && now - m_lastByte > kIdleReset) {
        m_trace.Add("dropped an unfinished frame after a pause: " +
                    HexText(m_frame.data(), m_nFill));
        m_nFill = 0;
    }
    m_lastByte = now;
    m_frame[m_nFill++] = byte;
    for (;;) {
        if (!KnownCommand(m_frame[0]) || (m_nFill >= 2 && !CountFits(m_frame[0], m_frame[1]))) {
            Skip(1);
            if (m_nFill == 0) {
                return;
            }
            continue;
        }
        if (m_nFill >= 2 && m_nFill == std::size_t{m_frame[1]} + 2) {
            FlushSkipped();
            replies.push_back(HandleFrame());
            m_nFill = 0;
        }
        return;
    }
}

void CLoaderModel::Skip(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (m_skipped.size() < kSkippedShown) {
            m_skipped.push_back(m_frame[i]);
        }
    }
    m_nSkipped += count;
    std::memmove(m_frame.data(), m_frame.data() + count, m_nFill - count);
    m_nFill -= count;
}

void CLoaderModel::FlushSkipped() {
    if (m_nSkipped == 0) {
        return;
    }
    std::string line = "skipped " + std::to_string(m_nSkipped) + " stray byte" +
                       (m_nSkipped == 1 ? "" : "s") + ": " +
                       HexText(m_skipped.data(), m_skipped.size());
    if (m_nSkipped > m_skipped.size()) {
        line += " ...";
    }
    m_trace.Add(line);
    m_skipped.clear();
    m_nSkipped = 0;
}

CSimReply CLoaderModel::HandleFrame() {
    const std::size_t length = std::size_t{m_frame[1]} + 2;
    if (CheckSum(m_frame.data() + 1, m_frame[1]) != m_frame[length - 1]) {
        CSimReply reply;
        reply.m_pieces.push_back({std::chrono::milliseconds{0}, StatusReply(kStatusResend)});
        m_trace.Add("frame with a bad checksum: " + HexText(m_frame.data(), length) + " -> " +
                    DescribeReply(reply, false));
        return reply;
    }
    const std::uint8_t command = m_frame[0];
    const ESimItem item = command == kCmdStart  ? ESimItem::Start
                          : command == kCmdData ? ESimItem::Data
                                                : ESimItem::End;
    std::string what = item == ESimItem::Start  ? "start#" + std::to_string(++m_nStarts)
                       : item == ESimItem::Data ? "data#" + std::to_string(++m_nData)
                                                : "end#" + std::to_string(++m_nEnds);
    const CFaultActions faults = m_faults.Next(
        item, std::vector<std::uint8_t>(m_frame.begin(),
                                        m_frame.begin() + static_cast<std::ptrdiff_t>(length)));
    bool writeDone = false;
    std::uint8_t status = 0;
    if (faults.m_nStatus >= 0 && faults.m_nStatus != kStatusAck) {
        status = static_cast<std::uint8_t>(faults.m_nStatus);
        what += " not carried out";
        if (status == kStatusStopped) {
            m_state = EState::Stopped;
        }
    } else {
        status = Carry(item, what, writeDone);
    }
    std::vector<std::uint8_t> bytes = StatusReply(status);
    if (faults.m_bBadSum) {
        bytes[3] = static_cast<std::uint8_t>(bytes[3] + 1);
    }
    CSimReply reply = ShapeReply(std::move(bytes), faults);
    reply.m_eItem = item;
    reply.m_bWriteDone = writeDone;
    reply.m_bEndAcknowledged = item == ESimItem::End && status == kStatusAck &&
                               m_state == EState::Done && !faults.m_bBadSum &&
                               !faults.m_bSingleFF && !reply.m_pieces.empty();
    std::string line = what + " -> " + DescribeReply(reply, false);
    if (faults.Any()) {
        line += " [fault " + faults.m_strLabel + "]";
    }
    m_trace.Add(line);
    return reply;
}

std::uint8_t CLoaderModel::Carry(ESimItem item, std::string& what, bool& writeDone) {
    if (item == ESimItem::Start) {
        const std::uint32_t start = BigEndian(m_frame.data() + 4);
        const std::uint32_t end = BigEndian(m_frame.data() + 8);
        what += " " + Hex32(start) + "-" + Hex32(end);
        if (!m_flash.Erase(start, end)) {
            what += " outside the flash: stopped";
            m_state = EState::Stopped;
            return kStatusStopped;
        }
        what += " erased";
        m_state = EState::Writing;
        return kStatusAck;
    }
    if (item == ESimItem::Data) {
        const std::uint32_t address = BigEndian(m_frame.data() + 2);
        const std::size_t count = std::size_t{m_frame[1]} - 5;
        what += " " + Hex32(address) + " n=" + std::to_string(count);
        if (m_state != EState::Writing) {
            what += " outside a write (no start frame): stopped";
            m_state = EState::Stopped;
            return kStatusStopped;
        }
        if (!m_flash.InWindow(address, count)) {
            what += " outside the window " + Hex32(m_flash.WindowStart()) + "-" +
                    Hex32(m_flash.WindowEnd()) + ": stopped";
            m_state = EState::Stopped;
            return kStatusStopped;
        }
        const std::size_t overwritten = m_flash.Program(address, m_frame.data() + 6, count);
        if (overwritten > 0) {
            what += " (" + std::to_string(overwritten) + " bytes were already programmed)";
        }
        return kStatusAck;
    }
    if (m_state == EState::Writing || m_state == EState::Done) {
        // A second end frame is the re-send of one whose reply was lost.
        what += m_state == EState::Writing ? " write finished" : " again";
        writeDone = m_state == EState::Writing;
        m_state = EState::Done;
        return kStatusAck;
    }
    what += " without a write: stopped";
    m_state = EState::Stopped;
    return kStatusStopped;
}
