#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

/// SIGTERM, SIGHUP and SIGINT (a kill, the end of the session, the terminal that started the
/// window closing or pressing Ctrl-C) become a call on the UI thread while the object lives.
/// The handler only writes a byte into a socket pair, the one thing safe to do there; the event
/// loop reads it and calls `fnStop`. One object at a time; the signals' previous handling comes
/// back when it goes.
class CStopSignalNotifier : public QObject {
  public:
    explicit CStopSignalNotifier(std::function<void()> fnStop, QObject* parent = nullptr);
    ~CStopSignalNotifier() override;
    CStopSignalNotifier(const CStopSignalNotifier&) = delete;
    CStopSignalNotifier& operator=(const CStopSignalNotifier&) = delete;

    /// False when the socket pair could not be made: the signals then keep their default
    /// action, which ends the program at once.
    bool IsActive() const { return m_pNotifier != nullptr; }

  private:
    void OnReadable();

    std::function<void()> m_fnStop;
    QSocketNotifier* m_pNotifier = nullptr;
    int m_nReadFd = -1;
    int m_nWriteFd = -1;
};
