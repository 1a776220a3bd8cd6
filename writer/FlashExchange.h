#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "writer/Frame.h"

class ISerialLink;
class IBlockSource;

/// Size of the reply buffer: no reply is read past it.
inline constexpr std::size_t kReplyBufferSize = 128;

/// How a reply is read off the link.
enum class EReplyRead {
    /// Read the count byte, then as many bytes as it announces, and judge at once.
    WholeFrame,
    /// Read up to 128 bytes and judge only once the 10 ms quiet gap has passed.
    /// Costs the gap on every frame; kept to measure against.
    GapWaiting,
};

/// Tuning of one exchange run.
struct CExchangeOptions {
    /// How replies are read; whole frames unless a comparison asks otherwise.
    EReplyRead eReplyRead = EReplyRead::WholeFrame;
};

/// What one run did on the link, for benchmarks and diagnostics.
struct CExchangeStats {
    std::uint64_t nFramesSent = 0;     ///< every frame written, re-sends included
    std::uint64_t nDataFrames = 0;     ///< distinct data frames built
    std::uint64_t nBytesSent = 0;      ///< frame bytes written
    std::uint64_t nBytesReceived = 0;  ///< reply bytes read
    int nResends = 0;                  ///< re-sends made, at most two
    /// The controller acknowledged the start frame: it is in update mode and listening. A run
    /// that ends without it never reached a loader that answers.
    bool bStartAcknowledged = false;
};

/// The controller's verdict on one reply.
enum class EReplyVerdict { Acknowledged, Resend, Stopped, Failed };

/// Judges a reply of `received` bytes (1 or more) held in a buffer of kReplyBufferSize bytes that
/// was cleared before the read: the byte received last must be the checksum over byte 1's count
/// of bytes from byte 1 on, then byte 2 is the status. A count that reaches past the buffer
/// fails the checksum.
EReplyVerdict JudgeReply(const std::array<std::uint8_t, kReplyBufferSize>& reply, int received);

/// The stop-and-wait write of one image: start frame, one data frame per block, end frame, each
/// acknowledged before the next. Talks only to the link and the block source.
class CFlashExchange {
  public:
    /// Called after an acknowledged frame with the source's reading position.
    using ProgressFn = std::function<void(std::uint64_t position)>;

    /// `writing` is the writing flag: 0 there is the stop request, seen before every frame up
    /// to the end frame; once the end frame has gone out it is no longer looked at.
    CFlashExchange(ISerialLink& link, IBlockSource& source, std::uint32_t areaStart,
                   std::uint32_t areaEnd, const std::atomic<int>& writing);

    /// Sets the progress report made after each acknowledged frame.
    void SetProgress(ProgressFn progress) { m_fnProgress = std::move(progress); }
    /// Sets how the run reads replies.
    void SetOptions(const CExchangeOptions& options) { m_options = options; }

    /// Runs the exchange to its end: 0 once the end frame is acknowledged, else -4, -6, -7, -8,
    /// -12 (stop request before the end frame went out) or -13. Nothing is sent after a stop.
    int Run();

    /// What the last run did on the link.
    const CExchangeStats& GetStats() const { return m_stats; }

  private:
    enum class EState { Starting, SendingData, Ending, Done };

    /// Builds the next frame into m_byFrame; 0, or the source's stop code.
    int ChooseFrame();
    /// Sends m_byFrame and reads the reply into m_byReply; the bytes received, 0 or -1.
    /// A send failure is -2.
    int SendAndReceive();
    int ReadWholeFrame();

    ISerialLink& m_link;
    IBlockSource& m_source;
    std::uint32_t m_dwAreaStart;
    std::uint32_t m_dwAreaEnd;
    const std::atomic<int>& m_nWriting;
    ProgressFn m_fnProgress;
    CExchangeOptions m_options;
    CExchangeStats m_stats;

    EState m_eState = EState::Starting;
    std::array<std::uint8_t, kMaxFrame> m_byFrame{};
    std::size_t m_nWriteSize = 0;
    std::array<std::uint8_t, kReplyBufferSize> m_byReply{};
};
