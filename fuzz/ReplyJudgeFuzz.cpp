// Fuzzes the reply side of the write exchange: the judgement of one reply buffer, and whole
// runs against a controller whose every reply (pieces, gaps, hang-ups) comes from the input.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "serial/SerialLink.h"
#include "writer/FlashExchange.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

/// A link whose reads are played from the fuzzer's bytes. Each read takes a control byte:
/// its low bits say how many of the following bytes arrive before a quiet gap.
class CFuzzLink : public ISerialLink {
  public:
    CFuzzLink(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}

    int Write(const std::uint8_t*, int length) override {
        ++m_nWrites;
        return length;
    }
    int Read(std::uint8_t* buffer, int length) override { return Take(buffer, length); }
    int ReadContinue(std::uint8_t* buffer, int length) override { return Take(buffer, length); }
    void DiscardInput() override {}

    int Writes() const { return m_nWrites; }

  private:
    int Take(std::uint8_t* buffer, int length) {
        if (m_nAt >= m_nSize) {
            return 0;  // nothing more comes: the deadline passes
        }
        const std::uint8_t control = m_pData[m_nAt++];
        if (control == 0xFF) {
            return -1;  // hang-up
        }
        std::size_t count = control % 8;
        count = std::min({count, static_cast<std::size_t>(length), m_nSize - m_nAt});
        std::memcpy(buffer, m_pData + m_nAt, count);
        m_nAt += count;
        return static_cast<int>(count);
    }

    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nAt = 0;
    int m_nWrites = 0;
};

/// Three small blocks, then the end of the image.
class CFixedSource : public IBlockSource {
  public:
    int GetNextBlock(CBlock& block) override {
        if (m_nNext == 3) {
            return kNextEnd;
        }
        block.dwAddress = 0xFFF80000u + 16u * m_nNext++;
        block.nLength = 16;
        return kNextBlock;
    }
    bool HasWaitingChunks() const override { return false; }
    std::uint64_t GetPosition() const override { return m_nNext * 10u; }
    std::uint64_t GetSize() const override { return 40; }
    void Rewind() override { m_nNext = 0; }

  private:
    unsigned m_nNext = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The judgement alone, on a buffer of its own so that any read past it is caught.
    auto reply = std::make_unique<std::array<std::uint8_t, kReplyBufferSize>>();
    reply->fill(0);
    const std::size_t copied = std::min(size - 1, reply->size());
    std::memcpy(reply->data(), data + 1, copied);
    const int received = 1 + data[0] % static_cast<int>(kReplyBufferSize);
    const EReplyVerdict verdict = JudgeReply(*reply, received);
    if ((*reply)[1] >= kReplyBufferSize && verdict != EReplyVerdict::Resend) {
        std::abort();  // a count past the buffer can never pass its checksum
    }

    // Whole runs, with either way of reading replies.
    for (EReplyRead read : {EReplyRead::WholeFrame, EReplyRead::GapWaiting}) {
        CFuzzLink link(data, size);
        CFixedSource source;
        std::atomic<int> writing{1};
        CFlashExchange exchange(link, source, 0xFFF80000u, 0xFFFFDFFFu, writing);
        exchange.SetOptions({read});
        const int result = exchange.Run();
        // Only the controller's answers decide here: success, receive error or stopped.
        if (result != kResultOk && result != kResultReceiveError &&
            result != kResultProcessStopped) {
            std::abort();
        }
        // Five frames at most, and two re-sends in the whole run.
        const CExchangeStats& stats = exchange.GetStats();
        if (link.Writes() > 7 || stats.nResends > 2 ||
            stats.nFramesSent != static_cast<std::uint64_t>(link.Writes())) {
            std::abort();
        }
        if (result == kResultOk &&
            stats.nFramesSent != 5u + static_cast<unsigned>(stats.nResends)) {
            std::abort();
        }
    }
    return 0;
}
