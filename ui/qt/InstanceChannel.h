#pragma once

#include <QLocalServer>
#include <filesystem>
#include <functional>

/// Asks the copy of the window that listens on `socket` to come to the front. Waits a short
/// while for a copy that is still starting; false when none answered.
bool AskRunningCopyToRaise(const std::filesystem::path& socket);

/// Where the running copy listens for a later copy's request to raise its window. Only the
/// user's own processes can connect.
class CInstanceServer {
  public:
    /// Listens on `socket` (a stale socket file left by a crashed copy is replaced: the caller
    /// holds the single-instance lock) and calls `fnRaise` on the UI thread at each request.
    /// False when it cannot listen.
    bool Listen(const std::filesystem::path& socket, std::function<void()> fnRaise);

  private:
    QLocalServer m_server;
    std::function<void()> m_fnRaise;
};
