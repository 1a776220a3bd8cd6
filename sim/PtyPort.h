#pragma once

#include <chrono>
#include <string>

/// One pseudo-terminal standing for the controller's USB port. The simulator holds only the
/// master side. Whether a client holds the slave side open is the kernel's own count, read
/// from the master: it reports a hang-up from the moment the last client has closed until one
/// opens again. Opens are followed through inotify on the slave's device node only to wake the
/// simulator then; those notices merge, so they are never counted. When the last client has
/// gone, the session is tidied like a real port's: the exclusive mode a client set is cleared
/// and unread input is dropped.
class CPtyPort {
  public:
    CPtyPort() = default;
    ~CPtyPort();
    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    /// Creates the terminal in raw mode (binary bytes pass unchanged). False with `error`.
    bool Open(std::string* error);
    /// Closes it: a client still holding the slave sees a hang-up.
    void Close();
    /// True between Open and Close.
    bool IsOpen() const { return m_hMaster >= 0; }

    /// The master side: read what the client wrote, write what it shall read. Non-blocking.
    int MasterHandle() const { return m_hMaster; }
    /// Readable when a client may have opened the slave; -1 when opens cannot be followed
    /// (then look again every kRecheck while no client holds the port).
    int NotifyHandle() const { return m_hNotify; }
    /// "/dev/pts/N".
    const std::string& SlavePath() const { return m_strSlave; }

    /// What became of the clients since the last look.
    enum class EClients {
        Same,
        Came,      ///< a client holds the port again
        Left,      ///< the last client has closed it; the session is tidied
        LeftHeld,  ///< the same, but its exclusive mode keeps even us out: open a new terminal
    };
    /// Takes the waiting notices and looks whether a client holds the port now. A session
    /// that began and ended between two looks counts as left too (unless opens cannot be
    /// followed).
    EClients Update();
    /// True while some client holds the slave open, as the kernel counts them.
    bool HasClient() const;
    /// True while the master is worth polling. Without a client it reports its hang-up at
    /// once, every time; a client's open is then seen through NotifyHandle.
    bool Watched() const { return m_bClient; }

    /// How often to look for a client when opens cannot be followed.
    static constexpr std::chrono::milliseconds kRecheck{10};

  private:
    bool TakeNotices() const;
    bool Tidy() const;

    int m_hMaster = -1;
    int m_hNotify = -1;
    bool m_bClient = false;
    std::string m_strSlave;
};
