#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/DialogEnvironment.h"

namespace corvanel::test {

/// Works a window of another thread as the operator's mouse and keyboard reach it: by the
/// messages they make (BM_CLICK, a list's choice with CBN_SELCHANGE, WM_DROPFILES, keys).
/// Every call returns when the window's thread has handled the message, except Post*, which
/// return at once (for what opens a modal box).
class CWindowDriver {
  public:
    explicit CWindowDriver(HWND dialog) : m_hDialog(dialog) {}

    HWND Dialog() const { return m_hDialog; }
    HWND Control(int id) const { return GetDlgItem(m_hDialog, id); }
    /// A window's text, UTF-8.
    static std::string Text(HWND window);
    std::string Text(int id) const { return Text(Control(id)); }
    bool IsEnabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
    /// Whether the system menu's Close item is offered.
    bool IsCloseEnabled() const;

    /// A click on a button (the click's message; the window's thread handles it later).
    void PostClick(int id) const;
    /// Picks entry `index` of a list and tells the window, as a choice with the mouse does.
    void Choose(int id, int index) const;
    /// The list about to open (CBN_DROPDOWN), as the arrow or Alt+Down does; then its entries.
    std::vector<std::string> OpenList(int id) const;
    /// Files dropped onto the window (a drop of the desktop's, UTF-16 paths).
    void PostDrop(const std::vector<std::filesystem::path>& files) const;
    /// A key pressed and released where the window's focus is (as a system key to the window
    /// where nothing has the focus); `alt`: with Alt held.
    void PostKey(WORD key, bool alt = false) const;
    /// The control that has the keyboard focus, or null.
    HWND Focus() const;
    /// A menu command or control notification.
    void PostCommand(int id, WORD notification = 0) const;
    /// The window's own message loop has turned (a round trip within a second).
    bool Answers() const;
    /// Waits until the window's thread has handled every message posted to it so far: a
    /// marker posted after them (the progress bar's unused step) has come through.
    bool Sync() const;

    /// Waits (up to a minute) until `condition` holds; false when it never did.
    static bool WaitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// A top-level window of the window's thread with caption `caption`, or null.
    HWND FindBox(const std::string& caption) const;

  private:
    HWND m_hDialog;
};

/// The present ports as the window lists them; a test changes them from its driver thread.
class CTestPorts {
  public:
    void Set(std::vector<std::string> entries) {
        const std::lock_guard lock(m_mutex);
        m_entries = std::move(entries);
    }
    std::vector<std::string> Get() {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

/// A test's world for the window: its settings file and run record in `dir`, the list entries
/// of `ports`, the real port, worker and clock.
CDialogEnvironment TestEnvironment(const std::filesystem::path& dir, CTestPorts& ports);

/// UTF-8 of a path.
std::string Utf8(const std::filesystem::path& path);

}  // namespace corvanel::test
