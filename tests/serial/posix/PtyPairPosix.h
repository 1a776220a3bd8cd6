#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvanel::test {

/// A pseudo-terminal standing in for the controller's port: the code under test opens
/// SlavePath(), the test plays the device on the master side. A second descriptor on the
/// slave, opened before the code under test takes the port, lets the test look at the
/// slave's settings and input queue without reading from it.
class CPtyPair {
  public:
    CPtyPair();
    ~CPtyPair();
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    /// False when no pseudo-terminal could be made (the reason is in Error()).
    bool Ok() const { return m_hMaster >= 0 && m_hSpy >= 0; }
    const std::string& Error() const { return m_strError; }

    /// /dev/pts/N.
    const std::string& SlavePath() const { return m_strSlave; }
    int Master() const { return m_hMaster; }
    /// The test's own descriptor on the slave; never read from.
    int Spy() const { return m_hSpy; }

    /// Writes all of `bytes` into the slave's input (what the device sends).
    bool Send(const std::string& bytes) const;
    /// What the slave side wrote, up to `count` bytes; gives up after `limit`.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    /// Bytes waiting in the slave's input queue.
    int SlaveWaiting() const;
    /// Closes the master: the slave side sees a hang-up.
    void HangUp();

  private:
    int m_hMaster = -1;
    int m_hSpy = -1;
    std::string m_strSlave;
    std::string m_strError;
};

/// Polls `condition` every millisecond until it holds or `limit` passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace corvanel::test
