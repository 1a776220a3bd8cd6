/*
 * Asks a controller for its version on a link of its own, with one open, one fixed wait and one
 * read, and no second try.
 */
#include "cli/VersionQuery.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "serial/NormalModeLink.h"

namespace {

/// The registration's wait for a reply.
constexpr std::chrono::milliseconds kReplyWait{200};

}  // namespace

CVersionAnswer ReadRegisteredVersion(const std::string& portName) {
    CVersionAnswer answer;
    CNormalModeLink link;
    if (link.Open(portName) != 0) {
        return answer;
    }
    static constexpr char kAsk[] = "FV_FR:\r\n";
    // The size counts the literal's closing NUL, so one is taken off and 8 bytes are sent.
    link.Write(reinterpret_cast<const std::uint8_t*>(kAsk), sizeof kAsk - 1);
    std::this_thread::sleep_for(kReplyWait);
    const int waiting = link.BytesWaiting();
    if (waiting > 0) {
        std::vector<std::uint8_t> reply(static_cast<std::size_t>(waiting));
        const int got = link.ReadExactly(reply.data(), waiting);
        if (got > 0) {
            const std::string text(reply.begin(), reply.begin() + got);
            const std::size_t end = text.find("\r\n");
            answer.bAnswered = true;
            // Bytes without a CR LF still count as an answer: "1.2\r\nOK" gives "1.2", but "1.2"
            // alone gives an empty version.
            answer.strVersion = end == std::string::npos ? std::string() : text.substr(0, end);
        }
    }
    link.Close();
    return answer;
}
