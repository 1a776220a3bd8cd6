#pragma once

// Every Win32 call of the Windows serial backend goes through this seam, so that tests can
// make any step fail with any error code, see the DCB and time-outs handed to the driver,
// and run reads on a virtual clock. Calls report like the calls they stand for: FALSE (or
// INVALID_HANDLE_VALUE) on failure, the code then in LastError(). Windows builds only.

#include <windows.h>

/// The Win32 communications calls the Windows serial backend uses.
class IWin32Comm {
  public:
    virtual ~IWin32Comm() = default;

    /// CreateFileW without security attributes or template file.
    virtual HANDLE Open(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition,
                        DWORD flagsAndAttributes) = 0;
    /// CloseHandle.
    virtual BOOL Close(HANDLE handle) = 0;
    /// GetCommState.
    virtual BOOL GetState(HANDLE handle, DCB* dcb) = 0;
    /// SetCommState.
    virtual BOOL SetState(HANDLE handle, DCB* dcb) = 0;
    /// GetCommTimeouts.
    virtual BOOL GetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) = 0;
    /// SetCommTimeouts.
    virtual BOOL SetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) = 0;
    /// ReadFile, synchronous (no OVERLAPPED).
    virtual BOOL Read(HANDLE handle, void* buffer, DWORD length, DWORD* read) = 0;
    /// WriteFile, synchronous (no OVERLAPPED).
    virtual BOOL Write(HANDLE handle, const void* buffer, DWORD length, DWORD* written) = 0;
    /// PurgeComm.
    virtual BOOL Purge(HANDLE handle, DWORD flags) = 0;
    /// ClearCommError.
    virtual BOOL ClearError(HANDLE handle, DWORD* errors, COMSTAT* status) = 0;
    /// GetLastError, right after a call that failed.
    virtual DWORD LastError() = 0;
};

/// The real calls.
IWin32Comm& SystemWin32Comm();
