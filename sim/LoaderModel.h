#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/FaultPlan.h"
#include "sim/FlashModel.h"
#include "sim/SimTrace.h"
#include "sim/SimTypes.h"
#include "writer/Frame.h"

/// The update-mode loader: takes the frame exchange byte by byte, erases and programs the
/// flash, and answers each whole frame with 00 02 status checksum.
///
/// Its rules, where the exchange leaves them open:
/// - A start frame erases the window it names; a window that is empty or not inside the
///   flash is refused with status F0h (stopped), since sending it again cannot help.
/// - Data frames program their bytes. A data frame before any start frame, or after a
///   stop, or with bytes outside the erased window, is answered F0h and stops the write
///   (a new start frame begins the next one).
/// - The end frame finishes the write. A repeated end frame after a finished write is
///   acknowledged again, since it is the re-send of an end frame whose reply got lost; an
///   end frame without a write is answered F0h.
/// - A frame with a bad checksum is answered 0Fh (send again) and not counted by faults.
/// - Bytes that cannot begin a frame (an unknown command, or a count that does not fit the
///   command) are skipped one by one until a frame can begin; an unfinished frame is
///   dropped after a pause of kIdleReset, so a lost byte costs one frame, not the run.
/// - Faults change the reply on the wire. "refuse", "stop" and "status" replace the
///   frame's processing (the frame is not carried out); the others leave it carried out.
class CLoaderModel {
  public:
    /// The loader's write process.
    enum class EState { Idle, Writing, Done, Stopped };

    /// Silence after which a partly received frame is given up.
    static constexpr std::chrono::milliseconds kIdleReset{100};

    /// Uses, but does not own, the flash, faults and trace.
    CLoaderModel(CFlashModel& flash, CFaultPlan& faults, CSimTrace& trace);

    /// Takes `length` bytes that arrived at `now`; a reply for every frame they complete is
    /// appended to `replies`.
    void Feed(const std::uint8_t* data, std::size_t length, SimTime now,
              std::vector<CSimReply>& replies);

    /// Power-on state: no frame pending, no write in progress (the flash keeps its content).
    void Reset();

    /// Where the write process stands.
    EState State() const { return m_state; }

  private:
    void TakeByte(std::uint8_t byte, SimTime now, std::vector<CSimReply>& replies);
    void Skip(std::size_t count);
    void FlushSkipped();
    CSimReply HandleFrame();
    std::uint8_t Carry(ESimItem item, std::string& what, bool& writeDone);

    CFlashModel& m_flash;
    CFaultPlan& m_faults;
    CSimTrace& m_trace;

    std::array<std::uint8_t, kMaxFrame> m_frame{};
    std::size_t m_nFill = 0;
    SimTime m_lastByte{};
    std::vector<std::uint8_t> m_skipped;  // first few skipped bytes, for the trace
    std::size_t m_nSkipped = 0;

    EState m_state = EState::Idle;
    unsigned m_nStarts = 0;
    unsigned m_nData = 0;
    unsigned m_nEnds = 0;
};
