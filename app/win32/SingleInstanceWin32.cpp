// The one-copy rule on Windows: the named mutex, which a second copy finds already made.
#include <windows.h>

#include <utility>

#include "app/SingleInstance.h"
#include "app/win32/WideTextWin32.h"

CSingleInstance::CSingleInstance(std::string name) : m_strName(std::move(name)) {}

CSingleInstance::~CSingleInstance() {
    Release();
}

CSingleInstance::EResult CSingleInstance::TryAcquire(std::string* error) {
    Release();
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, WideFromUtf8(m_strName).c_str());
    const DWORD code = GetLastError();
    if (mutex == nullptr) {
        // A mutex of that name that we may not open (another user's, in another session's
        // rules) does not stop us, as it would not stop the window of old.
        if (error != nullptr) {
            *error = "cannot make the mutex " + m_strName + ": " + SystemErrorText(code);
        }
        return EResult::Unavailable;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return EResult::HeldElsewhere;
    }
    m_hLock = reinterpret_cast<std::intptr_t>(mutex);
    return EResult::Acquired;
}

void CSingleInstance::Release() {
    if (m_hLock != kNoLock) {
        // The mutex goes with its last handle: the next copy makes it anew.
        CloseHandle(reinterpret_cast<HANDLE>(m_hLock));
        m_hLock = kNoLock;
    }
}

std::filesystem::path CSingleInstance::SocketPath() const {
    return {};
}
