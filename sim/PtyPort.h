#pragma once

#include <string>

/// One pseudo-terminal standing for the controller's USB port. The simulator owns the
/// master side and keeps the slave side open too, so that a client closing its end does
/// not hang the terminal up; client opens and closes are followed through inotify on the
/// slave's device node, so that the end of a session can be tidied like a real port's:
/// the exclusive mode a client set is cleared and unread input is dropped.
class CPtyPort {
  public:
    CPtyPort() = default;
    ~CPtyPort();
    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    /// Creates the terminal in raw mode (binary bytes pass unchanged). False with `error`.
    bool Open(std::string* error);
    /// Closes both sides: a client still holding the slave sees a hang-up.
    void Close();
    /// True between Open and Close.
    bool IsOpen() const { return m_hMaster >= 0; }

    /// The master side: read what the client wrote, write what it shall read. Non-blocking.
    int MasterHandle() const { return m_hMaster; }
    /// Readable when clients opened or closed the slave; -1 when they cannot be followed.
    int NotifyHandle() const { return m_hNotify; }
    /// "/dev/pts/N".
    const std::string& SlavePath() const { return m_strSlave; }

    /// Takes the waiting open/close notices. Returns true when the last client has just
    /// closed the port; the session is then tidied (exclusive mode off, input dropped).
    bool TakeNotices();
    /// True while some client holds the slave open (always true when opens and closes
    /// cannot be followed).
    bool HasClient() const { return m_hNotify < 0 || m_nClients > 0; }

  private:
    int m_hMaster = -1;
    int m_hSlave = -1;
    int m_hNotify = -1;
    int m_nClients = 0;
    std::string m_strSlave;
};
