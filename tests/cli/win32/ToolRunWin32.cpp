// A run of the corvanel tool on Windows: CreateProcessW with the output in a file or a pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cwctype>
#include <thread>

#include "app/win32/WideTextWin32.h"
#include "tests/cli/ToolRun.h"
#include "tests/support/win32/CommandLineWin32.h"

namespace corvanel::test {

namespace {

/// A handle the tool inherits as one of its standard handles.
HANDLE InheritedFile(const std::filesystem::path& path, bool write) {
    // CreateProcessW hands on a handle only if it is marked inheritable, hence the TRUE.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The name part of an environment entry in capitals, the key for matching and sorting. The search
// for "=" starts at the second character because Windows keeps entries whose names begin with one:
// "=C:=D" gives "=C:", not an empty name.
std::wstring UpperName(const std::wstring& entry) {
    std::wstring name = entry.substr(0, entry.find(L'=', 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return name;
}

/// This process's environment with `name` set to `value`, as CreateProcessW takes it: sorted
/// by name without regard to case, each entry ended by a zero, the block by another.
std::wstring EnvironmentWith(const std::wstring& name, const std::wstring& value) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // An empty entry ends the block; the step is the entry's length plus its closing zero.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            entries.emplace_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    const std::wstring upper = UpperName(name + L"=");
    // The old entry goes first, whatever its case, so that the name stands once in the block.
    std::erase_if(entries, [&](const std::wstring& entry) { return UpperName(entry) == upper; });
    entries.push_back(name + L"=" + value);
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return UpperName(a) < UpperName(b);
    });
    std::wstring environment;
    for (const std::wstring& entry : entries) {
        environment += entry;
        environment.push_back(L'\0');
    }
    environment.push_back(L'\0');
    return environment;
}

}  // namespace

// What the run keeps about its process. The reader thread alone writes strPiped, so Out() joins it
// through Drain() before it takes the text.
struct CToolRun::CProcess {
    HANDLE hProcess = nullptr;
    int nKilledBy = 0;  ///< the signal Signal() ended it with
    bool bPiped = false;
    HANDLE hPipe = nullptr;  ///< EToolOut::Pipe: the reading end
    std::thread reader;
    std::string strPiped;

    // Waits until the reader has met the end of the pipe. After the first join the thread is no
    // longer joinable, so WaitFor, Out and the destructor can call this one after another.
    void Drain() {
        if (reader.joinable()) {
            reader.join();
        }
    }
};

CToolRun::CToolRun(const CTempDir& dir, const std::vector<std::string>& args, EToolOut out,
                   const std::filesystem::path& input, EToolStart start)
    : m_outPath(dir.Path() / "out"),
      m_errPath(dir.Path() / "err"),
      m_pProcess(std::make_unique<CProcess>()) {
    const std::string program =
        Utf8FromWide((BinDir() / "cli" / "corvanel.exe").make_preferred().native());
    std::vector<std::string> commandArgs{program};
    commandArgs.insert(commandArgs.end(), args.begin(), args.end());
    // Not const: CreateProcessW may write into the command line it is given.
    std::wstring commandLine = CommandLineOf(commandArgs);
    // The user's record and settings stay untouched: the tool's per-user folder is in `dir`.
    std::wstring environment =
        EnvironmentWith(L"LOCALAPPDATA", (dir.Path() / "state").make_preferred().native());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Without an input file the tool reads from NUL, which reports its end at once.
    const HANDLE in = InheritedFile(input.empty() ? std::filesystem::path(L"NUL") : input, false);
    HANDLE outHandle = INVALID_HANDLE_VALUE;
    HANDLE pipeRead = nullptr;
    if (out == EToolOut::File) {
        outHandle = InheritedFile(m_outPath, true);
    } else if (out == EToolOut::DevFull) {
        ADD_FAILURE() << "Windows has no device that refuses every write";
        outHandle = InheritedFile(m_outPath, true);
    } else if (CreatePipe(&pipeRead, &outHandle, &inherit, 0)) {
        // The tool must not inherit the reading end: its own copy would keep the pipe open for
        // reading, and its writes would not fail once this side is closed.
        SetHandleInformation(pipeRead, HANDLE_FLAG_INHERIT, 0);
        // Without a reader the tool's first write already fails, as after `| head`.
        if (out != EToolOut::Pipe) {
            CloseHandle(pipeRead);
            pipeRead = nullptr;
        }
    }
    const HANDLE err = InheritedFile(m_errPath, true);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (start == EToolStart::StopSignalsBlocked) {
        ADD_FAILURE() << "Windows has no signals to block";
    }
    startup.hStdInput = start == EToolStart::InputClosed ? INVALID_HANDLE_VALUE : in;
    startup.hStdOutput = outHandle;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring cwd = dir.Path().native();
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(), cwd.c_str(), &startup,
                       &process)) {
        // The process handle stays open, which also keeps the system from giving the process id to
        // another process.
        CloseHandle(process.hThread);
        m_pProcess->hProcess = process.hProcess;
        m_pid = static_cast<int>(process.dwProcessId);
    } else {
        ADD_FAILURE() << "cannot start " << program << ": " << SystemErrorText(GetLastError());
    }
    // The tool holds its own copies now: the pipe ends when the tool has gone.
    for (HANDLE handle : {in, outHandle, err}) {
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
            CloseHandle(handle);
        }
    }
    if (pipeRead != nullptr) {
        m_pProcess->bPiped = true;
        m_pProcess->hPipe = pipeRead;
        // Reading goes on beside the test, since a full pipe would block the tool in its write and
        // Wait() would not return. The thread holds a bare pointer to the state, so the destructor
        // joins it before the state goes.
        m_pProcess->reader = std::thread([state = m_pProcess.get()] {
            char buffer[4096];
            DWORD got = 0;
            // The read fails once the last writing end is closed, which ends the loop. The "::"
            // names the Windows function, apart from the ReadFile taking a path that Out() calls.
            while (::ReadFile(state->hPipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                state->strPiped.append(buffer, got);
            }
            CloseHandle(state->hPipe);
        });
    }
}

bool CToolRun::WaitUntilItCatches(int /*signal*/, std::chrono::milliseconds /*limit*/) const {
    ADD_FAILURE() << "Windows has no signals to catch";
    return false;
}

// m_pid stays positive until a wait has seen the process end, so a tool still running is ended and
// waited for here.
CToolRun::~CToolRun() {
    if (m_pid > 0) {
        TerminateProcess(m_pProcess->hProcess, 1);
        Wait();
    }
    m_pProcess->Drain();
}

void CToolRun::Signal(int signal) const {
    if (m_pid <= 0) {
        return;
    }
    // A program on Windows can only be ended from outside, not signalled.
    if (signal != SIGTERM) {
        ADD_FAILURE() << "signal " << signal << " has no Windows counterpart for another process";
        return;
    }
    // Noted before the process ends, so that WaitFor reports the signal and not the exit code 1
    // given below.
    m_pProcess->nKilledBy = signal;
    TerminateProcess(m_pProcess->hProcess, 1);
}

int CToolRun::Wait() {
    return WaitFor(std::chrono::milliseconds::max());
}

// On a timeout nothing is released, so the caller can wait again. Once the end has been seen,
// later calls return the stored m_nExit at once.
int CToolRun::WaitFor(std::chrono::milliseconds limit) {
    if (m_pid <= 0) {
        return m_nExit;
    }
    // A finite limit is held one below INFINITE, so that it cannot turn into an endless wait:
    // 5000000000 ms becomes 4294967294.
    const DWORD wait = limit == std::chrono::milliseconds::max()
                           ? INFINITE
                           : static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
    if (WaitForSingleObject(m_pProcess->hProcess, wait) == WAIT_TIMEOUT) {
        return kStillRunning;
    }
    DWORD code = 0;
    const bool got = GetExitCodeProcess(m_pProcess->hProcess, &code) != 0;
    CloseHandle(m_pProcess->hProcess);
    m_pProcess->hProcess = nullptr;
    // Marks the process as ended for Signal, WaitFor and the destructor, which must not touch the
    // closed handle.
    m_pid = -1;
    if (m_pProcess->nKilledBy != 0) {
        m_nSignal = m_pProcess->nKilledBy;
    } else if (got && code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) {
        m_nSignal = SIGINT;
    } else if (got) {
        m_nExit = static_cast<int>(code);
    }
    m_pProcess->Drain();
    return m_nExit;
}

std::string CToolRun::Out() const {
    if (!m_pProcess->bPiped) {
        return ReadFile(m_outPath);
    }
    m_pProcess->Drain();
    return m_pProcess->strPiped;
}

}  // namespace corvanel::test
