#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "serial/SerialLink.h"
#include "writer/BlockSource.h"

namespace corvanel::test {

/// What the scripted controller does once it has taken a frame.
struct CReply {
    enum class EKind { Bytes, None, HangUp, WriteFails };
    EKind eKind = EKind::None;
    /// Pieces of the reply; a quiet gap of more than 10 ms lies between two pieces.
    std::vector<std::vector<std::uint8_t>> pieces;
};

/// 00 02 <status> <checksum>: a well-formed reply with `status`.
CReply Status(std::uint8_t status);
/// The acknowledgement 00 02 00 FD.
CReply Ack();
/// Raw reply bytes in hex ("FF"), one piece.
CReply Bytes(const std::string& hex);
/// Two pieces with a quiet gap between them.
CReply Split(const std::string& firstHex, const std::string& restHex);
/// No reply at all: the read runs into its deadline.
CReply None();
/// The device goes away: reads fail from now on.
CReply HangUp();
/// The write itself fails.
CReply WriteFails();

/// One step of the script: the frame expected next and what the controller does.
struct CScriptStep {
    std::string strFrame;  ///< expected frame in hex; empty takes any frame
    CReply reply;
    std::function<void()> fnOnSent;  ///< runs once the frame has been taken
};

/// A serial link that plays a controller from a script and keeps what was sent. Reads follow
/// the ISerialLink rules, with the pieces of a reply standing for bytes separated by gaps.
class CScriptedLink : public ISerialLink {
  public:
    explicit CScriptedLink(std::vector<CScriptStep> script);

    /// Answers every frame after the script with `reply` instead of failing the write.
    void SetReplyAfterScript(const CReply& reply) {
        m_afterScript = reply;
        m_bAfterScript = true;
    }

    int Write(const std::uint8_t* buffer, int length) override;
    int Read(std::uint8_t* buffer, int length) override;
    int ReadContinue(std::uint8_t* buffer, int length) override;
    void DiscardInput() override;

    /// Every frame written, in hex.
    const std::vector<std::string>& SentFrames() const { return m_sent; }
    /// Frames that were not the script's, or came after its end.
    const std::vector<std::string>& Mismatches() const { return m_mismatches; }
    /// Reads that had to wait out a quiet gap or their deadline before returning.
    int GapWaits() const { return m_nGapWaits; }
    /// Bytes dropped by DiscardInput.
    std::size_t DiscardedBytes() const { return m_nDiscarded; }
    /// Read lengths asked for by Read (not ReadContinue).
    const std::vector<int>& ReadLengths() const { return m_readLengths; }

  private:
    int TakeFromFront(std::uint8_t* buffer, int length);

    void Answer(const CReply& reply);

    std::vector<CScriptStep> m_script;
    std::size_t m_nNext = 0;
    CReply m_afterScript;
    bool m_bAfterScript = false;
    std::deque<std::vector<std::uint8_t>> m_input;
    bool m_bAtGap = true;
    bool m_bHungUp = false;
    int m_nGapWaits = 0;
    std::size_t m_nDiscarded = 0;
    std::vector<std::string> m_sent;
    std::vector<std::string> m_mismatches;
    std::vector<int> m_readLengths;
};

/// One block the scripted source hands out, with the reading position after it.
struct CScriptBlock {
    std::uint32_t dwAddress = 0;
    std::vector<std::uint8_t> data;
    std::uint64_t nPosition = 0;
    bool bWaitingChunks = false;  ///< more chunks of the same long record follow
};

/// A block source from a list; ends with the end of the image or with `stopCode`.
class CScriptedSource : public IBlockSource {
  public:
    CScriptedSource(std::vector<CScriptBlock> blocks, std::uint64_t size, int stopCode = 0);

    int GetNextBlock(CBlock& block) override;
    bool HasWaitingChunks() const override;
    std::uint64_t GetPosition() const override { return m_nPosition; }
    std::uint64_t GetSize() const override { return m_nSize; }
    void Rewind() override;

    int Rewinds() const { return m_nRewinds; }
    /// Calls after the end or a stop was reported (the exchange must make none).
    int CallsAfterEnd() const { return m_nCallsAfterEnd; }

  private:
    std::vector<CScriptBlock> m_blocks;
    std::uint64_t m_nSize;
    int m_nStopCode;
    std::size_t m_nNext = 0;
    std::uint64_t m_nPosition = 0;
    bool m_bEnded = false;
    int m_nRewinds = 0;
    int m_nCallsAfterEnd = 0;
};

}  // namespace corvanel::test
