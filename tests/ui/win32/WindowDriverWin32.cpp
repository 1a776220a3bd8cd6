/*
 * Drives a dialog owned by another thread through window messages, and builds the environment that
 * dialog runs in under test. A sent message returns once the window's thread has handled it, so
 * its result can be read at once. A posted one waits in that thread's queue, so the caller follows
 * it with Sync or WaitFor before looking at its effect. Sent messages can overtake posted ones
 * still in the queue, and order is kept only among the posted.
 */
#include "tests/ui/win32/WindowDriverWin32.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>
#include <thread>

#include "app/RunRecord.h"
#include "app/win32/WideTextWin32.h"
#include "ui/ControlIds.h"

namespace corvanel::test {

// WM_GETTEXT is sent rather than calling GetWindowTextW, which does not fetch the text of a
// control in another process. The startup test reads a message box of a program it started this
// way.
std::string CWindowDriver::Text(HWND window) {
    const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    // WM_GETTEXT counts the terminating null in its size, hence the extra character that the
    // resize drops again.
    std::wstring text(length + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return Utf8FromWide(text);
}

bool CWindowDriver::IsCloseEnabled() const {
    // GetMenuState gives -1 for a missing item. That has both bits set, so no Close item reads as
    // not enabled.
    const UINT state = GetMenuState(GetSystemMenu(m_hDialog, FALSE), SC_CLOSE, MF_BYCOMMAND);
    return (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

void CWindowDriver::PostClick(int id) const {
    PostMessageW(Control(id), BM_CLICK, 0, 0);
}

void CWindowDriver::Choose(int id, int index) const {
    SendMessageW(Control(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL by itself does not notify the parent, so the dialog is told separately.
    SendMessageW(m_hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Control(id)));
}

std::vector<std::string> CWindowDriver::OpenList(int id) const {
    SendMessageW(m_hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(Control(id)));
    std::vector<std::string> entries;
    const auto count = SendMessageW(Control(id), CB_GETCOUNT, 0, 0);
    for (WPARAM i = 0; i < static_cast<WPARAM>(count); ++i) {
        const auto length =
            static_cast<std::size_t>(SendMessageW(Control(id), CB_GETLBTEXTLEN, i, 0));
        std::wstring text(length + 1, L'\0');
        SendMessageW(Control(id), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(length);
        entries.push_back(Utf8FromWide(text));
    }
    return entries;
}

void CWindowDriver::PostDrop(const std::vector<std::filesystem::path>& files) const {
    // Paths stand one after another, each ended by a null, and one more null ends the list: files
    // a and b give a, 0, b, 0, 0.
    std::wstring list;
    for (const std::filesystem::path& file : files) {
        list += file.wstring();
        list += L'\0';
    }
    list += L'\0';
    const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The list starts straight after the header: pFiles is its offset in bytes from the start of
    // the block.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    // The window releases the drop (DragFinish).
    PostMessageW(m_hDialog, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

HWND CWindowDriver::Focus() const {
    // GetFocus sees just the calling thread's own focus; this asks the window's thread. The zeroed
    // structure yields null if the call fails.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(m_hDialog, nullptr), &info);
    return info.hwndFocus;
}

void CWindowDriver::PostKey(WORD key, bool alt) const {
    HWND focus = Focus();
    // Where no window has the focus, the system gives the key to the active window as a system
    // key: the dialog manager then sees no Escape, Tab or Enter.
    HWND target = focus != nullptr ? focus : m_hDialog;
    const bool system = alt || focus == nullptr;
    // Bit 29 of a key's lParam: Alt is held (the system key messages).
    const UINT down = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = system ? WM_SYSKEYUP : WM_KEYUP;
    const LPARAM context = alt ? 0x20000000 : 0;
    PostMessageW(target, down, key, 1 | context);
    // Bits 30 and 31 mark a release of a key that was down; the low 1 is the repeat count.
    PostMessageW(target, up, key, static_cast<LPARAM>(0xC0000001u) | context);
}

void CWindowDriver::PostCommand(int id, WORD notification) const {
    PostMessageW(m_hDialog, WM_COMMAND, MAKEWPARAM(id, notification), 0);
}

bool CWindowDriver::Answers() const {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(m_hDialog, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
}

bool CWindowDriver::Sync() const {
    // Posted messages of one thread come out of its queue in order, whatever their window.
    static WPARAM marker = 1;
    // A fresh number for this call, so a step left by an earlier Sync cannot pass for it: the
    // first call posts 2, the next 3.
    const WPARAM mine = ++marker;
    PostMessageW(Control(IDC_PROGRESS), PBM_SETSTEP, mine, 0);
    return WaitFor([&] {
        return static_cast<WPARAM>(SendMessageW(Control(IDC_PROGRESS), PBM_GETSTEP, 0, 0)) == mine;
    });
}

bool CWindowDriver::WaitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock, so one that already holds returns without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

HWND CWindowDriver::FindBox(const std::string& caption) const {
    struct CSearch {
        std::wstring strCaption;
        HWND hFound = nullptr;
    } search{WideFromUtf8(caption)};
    EnumThreadWindows(
        GetWindowThreadProcessId(m_hDialog, nullptr),
        [](HWND window, LPARAM param) -> BOOL {
            // The callback can capture nothing, as the system takes a plain function pointer; the
            // search travels in its parameter.
            auto* s = reinterpret_cast<CSearch*>(param);
            wchar_t text[256] = {};
            GetWindowTextW(window, text, 256);
            if (window != nullptr && IsWindowVisible(window) && s->strCaption == text) {
                s->hFound = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

CDialogEnvironment TestEnvironment(const std::filesystem::path& dir, CTestPorts& ports) {
    CDialogEnvironment environment = CDialogEnvironment::Default();
    environment.pathSettings = dir / "settings.ini";
    // `ports` is held by reference and must outlive the window; `dir` is copied.
    environment.fnListPorts = [&ports](std::string*) { return ports.Get(); };
    environment.fnCurrentDirectory = [dir] { return Utf8(dir); };
    environment.fnRecordRun = [dir](const CRunRecord& record) {
        return AppendRunRecord(dir / "runs.jsonl", record);
    };
    return environment;
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace corvanel::test
