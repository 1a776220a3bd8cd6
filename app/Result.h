#pragma once

#include <string>
#include <system_error>
#include <utility>

// How the layers below the window report a failure: a cause the tools can act on and the
// text that words it for people. The serial port keeps its own 0/-1 with a last error, and
// the write engine its negative result codes: those are fixed by the interfaces they serve.

/// Why an operation failed.
enum class ECause {
    None,          ///< it did not fail
    NotFound,      ///< no such file, folder, entry, device or port
    AccessDenied,  ///< it is there, but this user may not use it
    Busy,          ///< another program (or another object of ours) holds it
    BadFormat,     ///< a text or a file's content that cannot be read as what it should be
    NoSpace,       ///< the disk is full, or a file passed a size limit
    Io,            ///< any other failure of the system; the text says more
    Cancelled,     ///< it was stopped on request
};

/// The cause of the errno value `error`, as the file layer sets it on either system.
ECause CauseOfErrno(int error);

/// The cause of a standard library error, through its portable (errno) meaning.
ECause CauseOfCode(const std::error_code& code);

/// The outcome of an operation that gives nothing back: success, or a cause with its text.
class [[nodiscard]] CStatus {
  public:
    /// Success.
    CStatus() = default;
    /// A failure of `cause` (not ECause::None), worded by `text`.
    CStatus(ECause cause, std::string text) : m_eCause(cause), m_strText(std::move(text)) {}
    /// The same, keeping the system's error number `code` for messages that show it.
    CStatus(ECause cause, std::string text, int code)
        : m_eCause(cause), m_strText(std::move(text)), m_nCode(code) {}

    /// A failure of the cause of errno value `error`, worded "`what`: <the system's text>".
    static CStatus FromErrno(int error, const std::string& what);

    /// True when the operation succeeded.
    bool Ok() const { return m_eCause == ECause::None; }
    explicit operator bool() const { return Ok(); }  ///< Ok()
    /// ECause::None on success.
    ECause Cause() const { return m_eCause; }
    /// The failure's text; empty on success.
    const std::string& Text() const { return m_strText; }
    /// The system's error number behind the failure; 0 when none was kept.
    int Code() const { return m_nCode; }

  private:
    ECause m_eCause = ECause::None;
    std::string m_strText;
    int m_nCode = 0;
};

/// The outcome of an operation that gives a value: the value, or a failure (a CStatus).
template <class T>
class [[nodiscard]] CResult {
  public:
    /// Success with `value`.
    CResult(T value) : m_value(std::move(value)) {}
    /// The failure `failure` (never a success); the value is T's default.
    CResult(CStatus failure) : m_status(std::move(failure)) {}
    /// A failure of `cause`, worded by `text`.
    CResult(ECause cause, std::string text) : m_status(cause, std::move(text)) {}

    bool Ok() const { return m_status.Ok(); }        ///< true when there is a value
    explicit operator bool() const { return Ok(); }  ///< Ok()
    /// The value; T's default after a failure.
    const T& Value() const& { return m_value; }
    T&& Value() && { return std::move(m_value); }
    /// The outcome without the value.
    const CStatus& Status() const { return m_status; }
    ECause Cause() const { return m_status.Cause(); }            ///< ECause::None with a value
    const std::string& Text() const { return m_status.Text(); }  ///< empty with a value

  private:
    T m_value{};
    CStatus m_status;
};
