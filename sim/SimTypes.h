#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Types the parts of the virtual stage controller share.

/// The simulator's clock: monotonic, so pacing never jumps with the wall clock.
using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

/// The controller's two USB personalities; each shows up as its own port.
enum class ESimMode { Update, Normal };

/// "update" or "normal".
const char* SimModeName(ESimMode mode);

/// What the controller receives, as fault rules name it: the loader's three frames and the
/// normal mode's four commands (an unknown command is none of them).
enum class ESimItem { Start, Data, End, Mode, FwRead, FwSet, Reset, Other };

/// True for the loader's frames.
bool IsFrameItem(ESimItem item);

/// What happens to the port once a reply has gone out.
enum class EPortAction {
    None,
    Hangup,  ///< the port closes at once (a fault), and comes back later
    Reset,   ///< the controller restarts in the same mode ("RESET:")
};

/// The controller's answer to one frame or command: bytes in pieces, each after a pause,
/// then what becomes of the port.
struct CSimReply {
    struct CPiece {
        std::chrono::milliseconds m_pause{0};  ///< waited before the piece's first byte
        std::vector<std::uint8_t> m_bytes;
    };
    std::vector<CPiece> m_pieces;
    EPortAction m_portAction = EPortAction::None;
    /// What the reply answers; Other for a frame with a bad checksum or an unknown command.
    ESimItem m_eItem = ESimItem::Other;
    /// How long the port stays away after a hang-up or reset; zero means the default.
    std::chrono::milliseconds m_portAway{0};
    /// An end frame has just finished a write (the flash may be dumped now).
    bool m_bWriteDone = false;
    /// The reply acknowledges an end frame of a finished write (its first or a re-sent one)
    /// whole and readable: the updater takes the write as done.
    bool m_bEndAcknowledged = false;

    /// All bytes of the reply, in order, without the pauses.
    std::vector<std::uint8_t> Bytes() const;
};

/// Bytes as "00 02 00 FD".
std::string HexText(const std::uint8_t* data, std::size_t length);

/// Text with CR, LF and non-printable bytes escaped ("LOCAL\r\n", "\xFF").
std::string EscapedText(const std::string& text);

/// A reply for the trace: "00 02 | +20 ms | 00 FD", "no reply", "+ hang-up".
std::string DescribeReply(const CSimReply& reply, bool text);
