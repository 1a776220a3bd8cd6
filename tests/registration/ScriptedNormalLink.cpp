/*
 * Plays the controller's side of a serial conversation from a script, with no real port and no
 * real time. Write compares a command with the next script entry and puts its reply among the
 * pending bytes, due after the entry's delay. BytesWaiting and ReadExactly first move what has
 * fallen due into the input queue.
 */
#include "tests/registration/ScriptedNormalLink.h"

#include <algorithm>
#include <cstring>

namespace corvanel::test {

int CScriptedNormalLink::Open(const std::string& portName) {
    strOpened = portName;
    if (m_bOpenFails) {
        return -1;
    }
    m_bOpen = true;
    return 0;
}

void CScriptedNormalLink::Deliver() {
    // Due bytes join the queue in the order they fall due.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const CPending& a, const CPending& b) { return a.due < b.due; });
    // A reply due exactly now is delivered too.
    while (!m_pending.empty() && m_pending.front().due <= m_now) {
        m_strQueue += m_pending.front().strBytes;
        m_pending.erase(m_pending.begin());
    }
}

int CScriptedNormalLink::BytesWaiting() {
    if (!m_bOpen) {
        return -1;
    }
    Deliver();
    return static_cast<int>(m_strQueue.size());
}

int CScriptedNormalLink::ReadExactly(std::uint8_t* buffer, int length) {
    if (!m_bOpen) {
        return -1;
    }
    Deliver();
    // A short queue gives a short read, down to 0 bytes, without waiting.
    const std::size_t count = std::min(m_strQueue.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, m_strQueue.data(), count);
    m_strQueue.erase(0, count);
    return static_cast<int>(count);
}

int CScriptedNormalLink::Write(const std::uint8_t* bytes, int length) {
    if (!m_bOpen) {
        return -1;
    }
    const std::string command(reinterpret_cast<const char*>(bytes),
                              static_cast<std::size_t>(length));
    strSent.push_back(command);
    // A command off the script is recorded and left unanswered; the test sees it in strSent.
    if (m_nNext < m_script.size() && m_script[m_nNext].strCommand == command) {
        // A matched entry is used up; a command that does not match leaves the script where it
        // was.
        const CExchange& exchange = m_script[m_nNext++];
        if (exchange.reply) {
            m_pending.push_back({m_now + exchange.delay, *exchange.reply});
        }
    }
    return length;
}

}  // namespace corvanel::test
