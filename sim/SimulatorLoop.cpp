#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "sim/Simulator.h"

// The simulator's thread: moves bytes between the pseudo-terminal and the controller model
// at the times the emulated link gives them, and carries out restarts, resets and hang-ups.

namespace {

// Past this many bytes in flight towards the controller we stop reading, so that the
// terminal's own flow control holds a client that sends faster than the link.
constexpr std::size_t kMaxInFlight = 64 * 1024;

}  // namespace

void CSimulator::Run() {
    unsigned restartsSeen = 0;
    while (!m_bStop) {
        SimTime now = SimClock::now();
        const unsigned restarts = m_nRestarts.load();
        if (restarts != restartsSeen) {
            restartsSeen = restarts;
            SwitchMode(now, "restart");
        } else if (now >= m_restartAt) {
            SwitchMode(now, "restart after the write");
        }
        if (m_operator) {
            ActForOperator(now);
        }
        if (!m_port.IsOpen() && now >= m_backAt) {
            Appear(now, nullptr);
        }
        if (m_port.IsOpen()) {
            FollowClients(now);
        }
        DeliverInbound(now);
        SendOutbound(now);

        pollfd fds[3] = {};
        nfds_t count = 0;
        fds[count++] = {m_hWake[0], POLLIN, 0};
        nfds_t master = 0;
        if (m_port.IsOpen() && m_port.Watched()) {
            short events = m_in.size() < kMaxInFlight ? POLLIN : 0;
            events = static_cast<short>(events | (m_bOutBlocked ? POLLOUT : 0));
            master = count;
            fds[count++] = {m_port.MasterHandle(), events, 0};
        }
        if (m_port.IsOpen() && m_port.NotifyHandle() >= 0) {
            fds[count++] = {m_port.NotifyHandle(), POLLIN, 0};
        }
        SimTime next = NextWake(SimClock::now());
        if (m_port.IsOpen() && !m_port.Watched() && m_port.NotifyHandle() < 0) {
            next = std::min(next, SimClock::now() + CPtyPort::kRecheck);
        }
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != SimTime::max()) {
            const auto left = std::max(next - SimClock::now(), SimClock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeout = &wait;
        }
        if (ppoll(fds, count, timeout, nullptr) < 0) {
            continue;  // EINTR: look at everything again
        }
        now = SimClock::now();
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_hWake[0], drain, sizeof drain) > 0) {
            }
        }
        if (master > 0) {
            // A hang-up alone means the last client has closed: FollowClients sees to it.
            if (fds[master].revents & POLLIN) {
                ReadMaster(now);
            } else if (fds[master].revents & (POLLERR | POLLNVAL)) {
                Disappear(now, m_config.m_portAway, "terminal failed");
            }
            if (fds[master].revents & POLLOUT) {
                m_bOutBlocked = false;
            }
        }
    }
}

void CSimulator::SwitchMode(SimTime now, const char* why) {
    if (m_bUnplugged) {
        return;  // no unit here to restart
    }
    // Whatever restarts the controller, it restarts once: a restart still due is void.
    m_restartAt = SimTime::max();
    if (m_port.IsOpen()) {
        Disappear(now, m_config.m_portAway, why);
    } else {
        m_backAt = now + m_config.m_portAway;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = m_mode == ESimMode::Update ? ESimMode::Normal : ESimMode::Update;
}

void CSimulator::FollowClients(SimTime now) {
    const CPtyPort::EClients change = m_port.Update();
    if (change != CPtyPort::EClients::Left && change != CPtyPort::EClients::LeftHeld) {
        return;
    }
    // What the client sent before it left still reaches the controller; the master is not
    // watched from now on.
    ReadMaster(now);
    // Whatever the client left unread is gone with its session.
    m_bOutBlocked = false;
    const std::string line = std::string(SimModeName(Mode())) + " mode: the client closed the port";
    if (change == CPtyPort::EClients::Left) {
        Event(line);
    } else if (RenewTerminal(now)) {
        // Told only now, so that whoever waits for this finds the link at its new terminal.
        Event(line + ", leaving it in exclusive mode: moved to a new terminal " +
              m_port.SlavePath());
    }
}

void CSimulator::ReadMaster(SimTime now) {
    std::uint8_t buffer[4096];
    while (m_in.size() < kMaxInFlight) {
        const ssize_t got = read(m_port.MasterHandle(), buffer, sizeof buffer);
        if (got <= 0) {
            return;  // EAGAIN: all taken; EIO: no client, nothing left
        }
        const std::vector<SimTime> due = m_pacer.Inbound(now, static_cast<std::size_t>(got));
        for (std::size_t i = 0; i < due.size(); ++i) {
            m_in.push_back({due[i], buffer[i]});
        }
    }
}

void CSimulator::DeliverInbound(SimTime now) {
    struct CDueReply {
        CSimReply m_reply;
        SimTime m_ready;
    };
    std::vector<CDueReply> due;
    std::vector<CSimReply> replies;
    std::string dumpNote;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_in.empty() && m_in.front().m_due <= now) {
            const CInByte byte = m_in.front();
            m_in.pop_front();
            if (m_mode == ESimMode::Update) {
                m_loader.Feed(&byte.m_byte, 1, byte.m_due, replies);
            } else {
                m_normal.Feed(&byte.m_byte, 1, replies);
            }
            for (CSimReply& reply : replies) {
                if (reply.m_bWriteDone && !m_config.m_dumpPath.empty()) {
                    std::string why;
                    dumpNote =
                        m_flash.Dump(m_config.m_dumpPath, m_config.m_bDumpWhole, &why)
                            ? "write finished: flash dumped to " + m_config.m_dumpPath.string()
                            : "write finished: flash not dumped: " + why;
                }
                if (reply.m_bWriteDone && !m_config.m_dumpDir.empty()) {
                    DumpUnit(dumpNote);
                }
                if (m_operator) {
                    m_operator->Answered(reply, byte.m_due, m_normal.Version());
                }
                due.push_back({std::move(reply), byte.m_due});
            }
            replies.clear();
        }
    }
    if (!dumpNote.empty()) {
        Event(dumpNote);
    }
    for (const CDueReply& item : due) {
        Schedule(item.m_reply, item.m_ready);
    }
}

void CSimulator::Schedule(const CSimReply& reply, SimTime ready) {
    SimTime at = ready;
    for (const CSimReply::CPiece& piece : reply.m_pieces) {
        at += piece.m_pause;
        // A piece is handed to the link whole, as the controller's firmware would queue it.
        const std::vector<SimTime> due = m_pacer.Outbound(at, piece.m_bytes.size());
        for (std::size_t i = 0; i < due.size(); ++i) {
            m_out.push_back({due[i], piece.m_bytes[i], EPortAction::None, {}});
        }
        if (!due.empty()) {
            at = due.back();
        }
    }
    if (reply.m_bEndAcknowledged && m_config.m_restartAfter) {
        // The operator restarts the controller once the updater has reported success, which
        // it does on this acknowledgement.
        m_restartAt = at + *m_config.m_restartAfter;
    }
    if (reply.m_portAction != EPortAction::None) {
        const auto away = reply.m_portAway.count() > 0 ? reply.m_portAway : m_config.m_portAway;
        m_out.push_back({at, 0, reply.m_portAction, away});
    }
}

void CSimulator::SendOutbound(SimTime now) {
    if (!m_bOutBlocked) {
        std::vector<std::uint8_t> batch;
        while (batch.size() < m_out.size() && m_out[batch.size()].m_action == EPortAction::None &&
               m_out[batch.size()].m_due <= now) {
            batch.push_back(m_out[batch.size()].m_byte);
        }
        if (!batch.empty()) {
            std::size_t done = batch.size();
            // A port nobody holds open takes no data, as on USB; the kernel's count says
            // whether anybody does at this moment.
            if (!m_port.HasClient()) {
                m_trace.Add("reply not delivered: no client has the port open (" +
                            std::to_string(batch.size()) + " bytes)");
            } else {
                const ssize_t written = write(m_port.MasterHandle(), batch.data(), batch.size());
                if (written < 0 && errno != EAGAIN && errno != EINTR) {
                    m_trace.Add("reply not delivered: write to the terminal failed");
                } else {
                    done = written < 0 ? 0 : static_cast<std::size_t>(written);
                    m_bOutBlocked = done < batch.size();
                }
            }
            m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(done));
        }
    }
    if (!m_bOutBlocked && !m_out.empty() && m_out.front().m_action != EPortAction::None &&
        m_out.front().m_due <= now) {
        const COutItem item = m_out.front();
        m_out.pop_front();
        Disappear(now, item.m_away, item.m_action == EPortAction::Hangup ? "hang-up" : "reset");
    }
}

SimTime CSimulator::NextWake(SimTime now) const {
    SimTime next = SimTime::max();
    if (!m_in.empty()) {
        next = std::min(next, m_in.front().m_due);
    }
    if (!m_out.empty() && !m_bOutBlocked) {
        next = std::min(next, m_out.front().m_due);
    }
    if (!m_port.IsOpen()) {
        next = std::min(next, m_backAt);
    }
    next = std::min(next, m_restartAt);
    if (m_operator) {
        next = std::min(next, m_operator->NextDue());
    }
    return next == SimTime::max() ? next : std::max(next, now);
}
