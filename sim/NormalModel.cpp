#include "sim/NormalModel.h"

#include <utility>

namespace {

bool ValidVersion(const std::string& version) {
    if (version.empty() || version.size() > CNormalModel::kMaxVersion) {
        return false;
    }
    for (char c : version) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

}  // namespace

CNormalModel::CNormalModel(std::string version, std::string modeReply, CFaultPlan& faults,
                           CSimTrace& trace)
    : m_strVersion(std::move(version)),
      m_strModeReply(std::move(modeReply)),
      m_faults(faults),
      m_trace(trace) {}

void CNormalModel::Reset() {
    m_strLine.clear();
    m_bOverlong = false;
}

void CNormalModel::Feed(const std::uint8_t* data, std::size_t length,
                        std::vector<CSimReply>& replies) {
    for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' && !m_strLine.empty() && m_strLine.back() == '\r') {
            m_strLine.pop_back();
            replies.push_back(HandleLine(m_strLine, m_bOverlong));
            Reset();
            continue;
        }
        if (m_strLine.size() == kMaxLine) {
            // Keep only the last byte, so that a CR LF split across the limit is still seen.
            m_bOverlong = true;
            m_strLine.erase(0, kMaxLine - 1);
        }
        m_strLine += c;
    }
}

CSimReply CNormalModel::HandleLine(const std::string& line, bool overlong) {
    ESimItem item = ESimItem::Other;
    std::string reply;
    std::string note;
    EPortAction action = EPortAction::None;
    if (overlong) {
        reply = kErrorReply;
        note = " (line too long)";
    } else if (line == "MODE?") {
        item = ESimItem::Mode;
        reply = m_strModeReply + "\r\n";
    } else if (line == "FV_FR:") {
        item = ESimItem::FwRead;
        reply = m_strVersion + "\r\n";
    } else if (line.starts_with("FV_FS:")) {
        item = ESimItem::FwSet;
        const std::string version = line.substr(6);
        if (ValidVersion(version)) {
            note = " (version " + m_strVersion + " -> " + version + ")";
            m_strVersion = version;
            reply = version + "\r\n";
        } else {
            note = " (not a version; kept " + m_strVersion + ")";
            reply = kErrorReply;
        }
    } else if (line == "RESET:") {
        item = ESimItem::Reset;
        action = EPortAction::Reset;
    } else {
        reply = kErrorReply;
        note = " (unknown command)";
    }
    const std::vector<std::uint8_t> raw(line.begin(), line.end());
    const CFaultActions faults = m_faults.Next(item, raw);
    if (faults.m_bReply) {
        reply = faults.m_strReply + "\r\n";
    }
    CSimReply out = ShapeReply(std::vector<std::uint8_t>(reply.begin(), reply.end()), faults);
    if (out.m_portAction == EPortAction::None) {
        out.m_portAction = action;
    }
    out.m_eItem = item;
    std::string text = "\"" + EscapedText(overlong ? line.substr(0, 16) + "..." : line) +
                       "\\r\\n\"" + note + " -> " + DescribeReply(out, true);
    if (faults.Any()) {
        text += " [fault " + faults.m_strLabel + "]";
    }
    m_trace.Add(text);
    return out;
}
