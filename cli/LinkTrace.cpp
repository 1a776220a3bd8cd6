#include "cli/LinkTrace.h"

#include "cli/ToolOutput.h"

CLinkTrace::CLinkTrace(const char* command, std::FILE* out)
    : m_strCommand(command), m_pOut(out), m_start(std::chrono::steady_clock::now()) {}

std::int64_t CLinkTrace::Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
}

void CLinkTrace::Line(bool sent, const std::string& body, std::int64_t since) {
    std::fprintf(m_pOut, "%s: %5lld.%06lld %s %s\n", m_strCommand.c_str(),
                 static_cast<long long>(since / 1000000), static_cast<long long>(since % 1000000),
                 sent ? ">" : "<", body.c_str());
}

void CLinkTrace::Bytes(bool sent, const std::uint8_t* bytes, int length, bool text,
                       std::int64_t at) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string body;
    if (text) {
        // Line ends shown as such, everything else a terminal could act on escaped.
        for (int i = 0; i < length; ++i) {
            const char c = static_cast<char>(bytes[i]);
            body += c == '\r'   ? std::string("\\r")
                    : c == '\n' ? std::string("\\n")
                                : std::string(1, c);
        }
        body = "\"" + TerminalText(body) + "\"";
    } else {
        for (int i = 0; i < length; ++i) {
            body += kDigits[bytes[i] >> 4];
            body += kDigits[bytes[i] & 0x0F];
            body += i + 1 < length ? " " : "";
        }
    }
    Line(sent, body, at);
}

void CLinkTrace::Note(bool sent, const std::string& what) {
    Line(sent, "(" + what + ")", Now());
}

CTracingSerialLink::~CTracingSerialLink() {
    Flush();
}

void CTracingSerialLink::Flush() {
    if (!m_reply.empty()) {
        m_trace.Bytes(false, m_reply.data(), static_cast<int>(m_reply.size()), false, m_nReplyAt);
        m_reply.clear();
    }
}

int CTracingSerialLink::Write(const std::uint8_t* buffer, int length) {
    Flush();
    const std::int64_t at = m_trace.Now();
    const int written = m_link.Write(buffer, length);
    if (written > 0) {
        m_trace.Bytes(true, buffer, written, false, at);
    }
    if (written != length) {
        m_trace.Note(true, written < 0 ? "write failed" : "written in part");
    }
    return written;
}

int CTracingSerialLink::Traced(int got, const std::uint8_t* buffer, bool continued) {
    if (got > 0) {
        m_reply.insert(m_reply.end(), buffer, buffer + got);
    } else if (!continued || got < 0) {
        Flush();
        m_trace.Note(false, got == 0 ? "nothing within the wait" : "read failed");
    }
    return got;
}

int CTracingSerialLink::Read(std::uint8_t* buffer, int length) {
    Flush();
    m_nReplyAt = m_trace.Now();
    return Traced(m_link.Read(buffer, length), buffer, false);
}

int CTracingSerialLink::ReadContinue(std::uint8_t* buffer, int length) {
    return Traced(m_link.ReadContinue(buffer, length), buffer, true);
}

void CTracingSerialLink::DiscardInput() {
    Flush();
    m_link.DiscardInput();
}

int CTracingNormalLink::Open(const std::string& portName) {
    const int result = m_link.Open(portName);
    m_trace.Note(true, (result == 0 ? "opened " : "cannot open ") + portName);
    return result;
}

int CTracingNormalLink::ReadExactly(std::uint8_t* buffer, int length) {
    const std::int64_t at = m_trace.Now();
    const int got = m_link.ReadExactly(buffer, length);
    if (got > 0) {
        m_trace.Bytes(false, buffer, got, true, at);
    } else {
        m_trace.Note(false, got == 0 ? "nothing" : "read failed");
    }
    return got;
}

int CTracingNormalLink::Write(const std::uint8_t* bytes, int length) {
    const std::int64_t at = m_trace.Now();
    const int written = m_link.Write(bytes, length);
    if (written > 0) {
        m_trace.Bytes(true, bytes, written, true, at);
    }
    if (written != length) {
        m_trace.Note(true, written < 0 ? "write failed" : "written in part");
    }
    return written;
}
