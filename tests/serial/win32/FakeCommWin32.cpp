/*
 * Stands in for the Win32 serial calls so that code built on IWin32Comm can be tested without a
 * port or real waiting. Each operation first goes through Enter, which logs it, checks the handle
 * and applies a queued fault; only then does it touch the stored state or the data. Received bytes
 * come from a scripted link clock, and Read works out from the stored time-outs when the call
 * would end and moves the clock there. Time-outs must therefore be set before the read they are
 * meant for. Misuse is reported as a test failure through ADD_FAILURE.
 */
#include "tests/serial/win32/FakeCommWin32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace corvanel::test {

// Neither null nor INVALID_HANDLE_VALUE, so callers take it for an open handle.
HANDLE CFakeWin32Comm::Handle() {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x42));
}

void CFakeWin32Comm::FailNext(ECall call, DWORD code) {
    m_faults[call].push_back(code);
}

int CFakeWin32Comm::Count(ECall call) const {
    return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call));
}

// The call is logged before anything can refuse it, so Count includes failed calls. Each call uses
// up one queue entry: with 0 and then an error queued, the first call passes and the second fails.
// The last error is written only on failure.
bool CFakeWin32Comm::Enter(ECall call, HANDLE handle) {
    m_calls.push_back(call);
    if (call != ECall::Open && handle != Handle()) {
        ADD_FAILURE() << "a call on a handle that Open did not give";
        m_dwLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    auto& queue = m_faults[call];
    if (queue.empty()) {
        return true;
    }
    const DWORD code = queue.front();
    queue.pop_front();
    if (code == ERROR_SUCCESS) {
        return true;
    }
    m_dwLastError = code;
    return false;
}

HANDLE CFakeWin32Comm::Open(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition,
                            DWORD flagsAndAttributes) {
    // The arguments are recorded ahead of the fault check, so a refused open can be inspected too.
    m_strOpenedName = name;
    m_dwAccess = access;
    m_dwShareMode = shareMode;
    m_dwDisposition = disposition;
    m_dwFlags = flagsAndAttributes;
    return Enter(ECall::Open, nullptr) ? Handle() : INVALID_HANDLE_VALUE;
}

BOOL CFakeWin32Comm::Close(HANDLE handle) {
    return Enter(ECall::Close, handle) ? TRUE : FALSE;
}

BOOL CFakeWin32Comm::GetState(HANDLE handle, DCB* dcb) {
    if (!Enter(ECall::GetState, handle)) {
        return FALSE;
    }
    *dcb = m_dcb;
    return TRUE;
}

BOOL CFakeWin32Comm::SetState(HANDLE handle, DCB* dcb) {
    if (!Enter(ECall::SetState, handle)) {
        return FALSE;
    }
    m_dcb = *dcb;
    m_bStateSet = true;
    return TRUE;
}

BOOL CFakeWin32Comm::GetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
    if (!Enter(ECall::GetTimeouts, handle)) {
        return FALSE;
    }
    *timeouts = m_timeouts;
    return TRUE;
}

BOOL CFakeWin32Comm::SetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
    if (!Enter(ECall::SetTimeouts, handle)) {
        return FALSE;
    }
    m_timeouts = *timeouts;
    // Only accepted settings are listed; a call made to fail leaves both the list and the current
    // time-outs as they were.
    m_timeoutsSet.push_back(*timeouts);
    return TRUE;
}

BOOL CFakeWin32Comm::Read(HANDLE handle, void* buffer, DWORD length, DWORD* read) {
    *read = 0;
    if (!Enter(ECall::Read, handle)) {
        return FALSE;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Bytes that have already arrived are taken before the time-outs are looked at, so a request
    // they fill returns without moving the clock.
    std::size_t got = m_clock.Take(out, length);
    const COMMTIMEOUTS t = m_timeouts;
    const auto done = [&] {
        *read = static_cast<DWORD>(got);
        return TRUE;
    };
    if (got == length) {
        return done();
    }
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
        t.ReadTotalTimeoutConstant == 0) {
        // What has come, at once.
        return done();
    }
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
        // What has come at once; else the first bytes to come, as soon as they come, or none
        // after the constant.
        if (got > 0) {
            return done();
        }
        const CTimePoint deadline = m_clock.Now() + CMs(t.ReadTotalTimeoutConstant);
        const auto next = m_clock.NextArrival();
        if (next && *next <= deadline) {
            m_clock.MoveTo(*next);
            got = m_clock.Take(out, length);
        } else {
            m_clock.MoveTo(deadline);
        }
        return done();
    }
    if (t.ReadIntervalTimeout == MAXDWORD) {
        ADD_FAILURE() << "ReadIntervalTimeout MAXDWORD with other totals: no documented meaning";
        return done();
    }

    // The ordinary rules: the total deadline from the call, the interval from the last byte
    // once one has come (bytes that were waiting count as come at the call).
    std::optional<CTimePoint> deadline;
    // Both totals at 0 mean no deadline at all, not one that has already passed.
    if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
        // Widened to 64 bits before multiplying: a multiplier of 1000000 and a length of 5000 give
        // 5000000000, which a DWORD cannot hold.
        deadline =
            m_clock.Now() + CMs(static_cast<std::int64_t>(t.ReadTotalTimeoutMultiplier) * length +
                                t.ReadTotalTimeoutConstant);
    }
    std::optional<CTimePoint> lastByte;
    if (got > 0) {
        lastByte = m_clock.Now();
    }
    for (;;) {
        std::optional<CTimePoint> limit = deadline;
        // The interval counts only once a byte has come, so a silent start is limited by the total
        // deadline alone.
        if (t.ReadIntervalTimeout != 0 && lastByte) {
            const CTimePoint gapEnd = *lastByte + CMs(t.ReadIntervalTimeout);
            limit = limit ? std::min(*limit, gapEnd) : gapEnd;
        }
        const auto next = m_clock.NextArrival();
        // An arrival exactly on the limit still counts: with an interval of 10 and the last byte
        // at 0, a byte at 10 is read and one at 11 is not.
        if (next && (!limit || *next <= *limit)) {
            m_clock.MoveTo(*next);
            got += m_clock.Take(out + got, length - got);
            lastByte = *next;
            if (got == length) {
                return done();
            }
            continue;
        }
        if (!limit) {
            // Nothing more is scripted and no limit applies, so a real read would block. The fake
            // fails the test and returns what it has instead of hanging.
            ADD_FAILURE() << "ReadFile would wait for good";
            return done();
        }
        m_clock.MoveTo(*limit);
        return done();
    }
}

BOOL CFakeWin32Comm::Write(HANDLE handle, const void* buffer, DWORD length, DWORD* written) {
    *written = 0;
    if (!Enter(ECall::Write, handle)) {
        return FALSE;
    }
    // A short write still returns TRUE, as a write ended by its time-out does; the caller has to
    // compare the count.
    const DWORD taken = std::min(length, m_dwWriteTake);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    m_written.insert(m_written.end(), bytes, bytes + taken);
    *written = taken;
    return TRUE;
}

BOOL CFakeWin32Comm::Purge(HANDLE handle, DWORD flags) {
    if (!Enter(ECall::Purge, handle)) {
        return FALSE;
    }
    m_purges.push_back(flags);
    // Flags without PURGE_RXCLEAR are recorded but leave the received bytes queued.
    if ((flags & PURGE_RXCLEAR) != 0) {
        m_clock.DropArrived();
    }
    return TRUE;
}

BOOL CFakeWin32Comm::ClearError(HANDLE handle, DWORD* errors, COMSTAT* status) {
    if (!Enter(ECall::ClearError, handle)) {
        return FALSE;
    }
    *errors = 0;
    *status = COMSTAT{};
    // Counts only what has arrived by the current virtual time, not bytes scripted for later.
    status->cbInQue = static_cast<DWORD>(m_clock.ArrivedNow());
    return TRUE;
}

}  // namespace corvanel::test
