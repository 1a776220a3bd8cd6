#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "serial/NormalModeLink.h"
#include "serial/SerialLink.h"

/// Where a trace goes: one line per frame or reply, command or answer, with the time since the
/// trace began in microseconds, for diagnosing a controller in the field.
class CLinkTrace {
  public:
    /// `command` names the lines ("corvanel write"); `out` is normally stderr.
    CLinkTrace(const char* command, std::FILE* out);

    /// Microseconds since the trace began.
    std::int64_t Now() const;
    /// Bytes sent (`sent`) or received at `at` (Now()), shown as hex (`text` false) or as
    /// escaped text.
    void Bytes(bool sent, const std::uint8_t* bytes, int length, bool text, std::int64_t at);
    /// What happened instead of bytes: "nothing within the wait", "failed", ...
    void Note(bool sent, const std::string& what);

  private:
    void Line(bool sent, const std::string& body, std::int64_t at);

    std::string m_strCommand;
    std::FILE* m_pOut;
    std::chrono::steady_clock::time_point m_start;
};

/// A serial link that traces every frame written and every reply read on the way through. A
/// reply read in parts (its head, then the rest) is one line, stamped when its first part came.
class CTracingSerialLink : public ISerialLink {
  public:
    CTracingSerialLink(ISerialLink& link, CLinkTrace& trace) : m_link(link), m_trace(trace) {}
    ~CTracingSerialLink() override;
    CTracingSerialLink(const CTracingSerialLink&) = delete;
    CTracingSerialLink& operator=(const CTracingSerialLink&) = delete;

    int Write(const std::uint8_t* buffer, int length) override;
    int Read(std::uint8_t* buffer, int length) override;
    int ReadContinue(std::uint8_t* buffer, int length) override;
    void DiscardInput() override;
    bool IsGone() const override { return m_link.IsGone(); }

  private:
    int Traced(int got, const std::uint8_t* buffer, bool continued);
    void Flush();

    ISerialLink& m_link;
    CLinkTrace& m_trace;
    std::vector<std::uint8_t> m_reply;  // read, not yet traced
    std::int64_t m_nReplyAt = 0;
};

/// A normal-mode link that traces every command and answer as text.
class CTracingNormalLink : public INormalLink {
  public:
    CTracingNormalLink(INormalLink& link, CLinkTrace& trace) : m_link(link), m_trace(trace) {}

    int Open(const std::string& portName) override;
    int BytesWaiting() override { return m_link.BytesWaiting(); }
    int ReadExactly(std::uint8_t* buffer, int length) override;
    int Write(const std::uint8_t* bytes, int length) override;
    void Close() override { m_link.Close(); }

  private:
    INormalLink& m_link;
    CLinkTrace& m_trace;
};
