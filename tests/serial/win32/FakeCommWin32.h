#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "serial/win32/CommWin32.h"
#include "tests/serial/FakeLinkClock.h"

namespace corvanel::test {

/// A COM port on a virtual clock: bytes arrive at scripted times, ReadFile ends as the
/// documented COMMTIMEOUTS rules say for the time-outs last set and moves the clock instead of
/// waiting, and any call can be made to fail with an error code.
class CFakeWin32Comm final : public IWin32Comm {
  public:
    using CMs = std::chrono::milliseconds;

    /// The calls that can be made to fail.
    enum class ECall {
        Open,
        Close,
        GetState,
        SetState,
        GetTimeouts,
        SetTimeouts,
        Read,
        Write,
        Purge,
        ClearError
    };

    /// The handle Open hands out.
    static HANDLE Handle();

    /// `bytes` arrive `atMs` after the start of the clock.
    void Arrive(int atMs, const std::string& bytes) { m_clock.Arrive(atMs, bytes); }
    /// The next call of `call` fails with `code` (queued: one entry per call; an entry of 0
    /// lets its call through).
    void FailNext(ECall call, DWORD code);
    /// Time since the start of the virtual clock.
    CMs Elapsed() const { return m_clock.Elapsed(); }
    /// How often `call` was made.
    int Count(ECall call) const;

    // Inspection.
    std::vector<ECall> m_calls;               ///< every call, in order
    std::wstring m_strOpenedName;             ///< name of the last Open
    DWORD m_dwAccess = 0;                     ///< access of the last Open
    DWORD m_dwShareMode = MAXDWORD;           ///< share mode of the last Open
    DWORD m_dwDisposition = 0;                ///< disposition of the last Open
    DWORD m_dwFlags = MAXDWORD;               ///< flags and attributes of the last Open
    DCB m_dcb{};                              ///< what GetState reports and SetState stores
    bool m_bStateSet = false;                 ///< SetState was called
    COMMTIMEOUTS m_timeouts{};                ///< what GetTimeouts reports and SetTimeouts stores
    std::vector<COMMTIMEOUTS> m_timeoutsSet;  ///< every SetTimeouts, in order
    std::vector<DWORD> m_purges;              ///< flags of every Purge
    std::vector<std::uint8_t> m_written;      ///< bytes taken by Write, in order

    // Behaviour.
    DWORD m_dwWriteTake = MAXDWORD;  ///< most bytes one write takes (its time-out passed)

    HANDLE Open(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition,
                DWORD flagsAndAttributes) override;
    BOOL Close(HANDLE handle) override;
    BOOL GetState(HANDLE handle, DCB* dcb) override;
    BOOL SetState(HANDLE handle, DCB* dcb) override;
    BOOL GetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override;
    BOOL SetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override;
    BOOL Read(HANDLE handle, void* buffer, DWORD length, DWORD* read) override;
    BOOL Write(HANDLE handle, const void* buffer, DWORD length, DWORD* written) override;
    BOOL Purge(HANDLE handle, DWORD flags) override;
    BOOL ClearError(HANDLE handle, DWORD* errors, COMSTAT* status) override;
    DWORD LastError() override { return m_dwLastError; }

  private:
    using CTimePoint = CFakeLinkClock::CTimePoint;

    bool Enter(ECall call, HANDLE handle);

    CFakeLinkClock m_clock;
    std::map<ECall, std::deque<DWORD>> m_faults;
    DWORD m_dwLastError = ERROR_SUCCESS;
};

}  // namespace corvanel::test
