/*
 * Passes the serial backend's calls straight to the matching Win32 functions, with no state, retry
 * or error translation of its own. A failed call leaves its code in the thread's last-error slot,
 * so the caller has to fetch it through LastError on the same thread before another Win32 call
 * replaces it.
 */
#include "serial/win32/CommWin32.h"

namespace {

class CSystemWin32Comm final : public IWin32Comm {
  public:
    HANDLE Open(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition,
                DWORD flagsAndAttributes) override {
        return ::CreateFileW(name, access, shareMode, nullptr, disposition, flagsAndAttributes,
                             nullptr);
    }
    BOOL Close(HANDLE handle) override { return ::CloseHandle(handle); }
    BOOL GetState(HANDLE handle, DCB* dcb) override { return ::GetCommState(handle, dcb); }
    BOOL SetState(HANDLE handle, DCB* dcb) override { return ::SetCommState(handle, dcb); }
    BOOL GetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override {
        return ::GetCommTimeouts(handle, timeouts);
    }
    BOOL SetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override {
        return ::SetCommTimeouts(handle, timeouts);
    }
    BOOL Read(HANDLE handle, void* buffer, DWORD length, DWORD* read) override {
        // The null OVERLAPPED makes this block until the driver finishes or the port's time-outs
        // end it.
        return ::ReadFile(handle, buffer, length, read, nullptr);
    }
    BOOL Write(HANDLE handle, const void* buffer, DWORD length, DWORD* written) override {
        return ::WriteFile(handle, buffer, length, written, nullptr);
    }
    BOOL Purge(HANDLE handle, DWORD flags) override { return ::PurgeComm(handle, flags); }
    BOOL ClearError(HANDLE handle, DWORD* errors, COMSTAT* status) override {
        return ::ClearCommError(handle, errors, status);
    }
    DWORD LastError() override { return ::GetLastError(); }
};

}  // namespace

IWin32Comm& SystemWin32Comm() {
    // Built on the first call and kept until the program exits, so references handed out stay
    // valid.
    static CSystemWin32Comm comm;
    return comm;
}
