#include "tests/writer/ScriptedLink.h"

#include <algorithm>
#include <cstring>

#include "tests/support/TestSupport.h"
#include "writer/Frame.h"
#include "writer/ImageReader.h"

namespace corvanel::test {

CReply Status(std::uint8_t status) {
    std::vector<std::uint8_t> reply = {0x00, 0x02, status, 0};
    reply[3] = CheckSum(reply.data() + 1, 2);
    return {CReply::EKind::Bytes, {reply}};
}

CReply Ack() {
    return Status(kStatusAck);
}

CReply Bytes(const std::string& hex) {
    return {CReply::EKind::Bytes, {ParseHexBytes(hex)}};
}

CReply Split(const std::string& firstHex, const std::string& restHex) {
    return {CReply::EKind::Bytes, {ParseHexBytes(firstHex), ParseHexBytes(restHex)}};
}

CReply None() {
    return {CReply::EKind::None, {}};
}

CReply HangUp() {
    return {CReply::EKind::HangUp, {}};
}

CReply WriteFails() {
    return {CReply::EKind::WriteFails, {}};
}

CScriptedLink::CScriptedLink(std::vector<CScriptStep> script) : m_script(std::move(script)) {}

int CScriptedLink::Write(const std::uint8_t* buffer, int length) {
    const std::string frame = HexBytes(buffer, static_cast<std::size_t>(length));
    m_sent.push_back(frame);
    if (m_nNext >= m_script.size()) {
        if (m_bAfterScript) {
            Answer(m_afterScript);
            return m_afterScript.eKind == CReply::EKind::WriteFails ? -1 : length;
        }
        m_mismatches.push_back("after the script: " + frame);
        // Failing the write ends a run that would otherwise go on sending for ever.
        return -1;
    }
    const CScriptStep& step = m_script[m_nNext++];
    if (!step.strFrame.empty() && step.strFrame != frame) {
        m_mismatches.push_back("expected " + step.strFrame + ", sent " + frame);
    }
    if (step.fnOnSent) {
        step.fnOnSent();
    }
    Answer(step.reply);
    return step.reply.eKind == CReply::EKind::WriteFails ? -1 : length;
}

void CScriptedLink::Answer(const CReply& reply) {
    switch (reply.eKind) {
        case CReply::EKind::WriteFails:
        case CReply::EKind::None:
            break;
        case CReply::EKind::HangUp:
            m_bHungUp = true;
            break;
        case CReply::EKind::Bytes:
            for (const auto& piece : reply.pieces) {
                m_input.push_back(piece);
            }
            break;
    }
}

int CScriptedLink::TakeFromFront(std::uint8_t* buffer, int length) {
    std::vector<std::uint8_t>& front = m_input.front();
    const std::size_t n = std::min(static_cast<std::size_t>(length), front.size());
    std::memcpy(buffer, front.data(), n);
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    m_bAtGap = front.empty();
    if (m_bAtGap) {
        m_input.pop_front();
        if (n < static_cast<std::size_t>(length)) {
            ++m_nGapWaits;  // the read ended on the gap after the piece
        }
    }
    return static_cast<int>(n);
}

int CScriptedLink::Read(std::uint8_t* buffer, int length) {
    m_readLengths.push_back(length);
    if (m_bHungUp) {
        return -1;
    }
    if (m_input.empty()) {
        ++m_nGapWaits;  // the whole deadline passed
        return 0;
    }
    return TakeFromFront(buffer, length);
}

int CScriptedLink::ReadContinue(std::uint8_t* buffer, int length) {
    if (m_bHungUp) {
        return -1;
    }
    if (m_bAtGap || m_input.empty()) {
        ++m_nGapWaits;
        return 0;
    }
    return TakeFromFront(buffer, length);
}

void CScriptedLink::DiscardInput() {
    for (const auto& piece : m_input) {
        m_nDiscarded += piece.size();
    }
    m_input.clear();
    m_bAtGap = true;
}

CScriptedSource::CScriptedSource(std::vector<CScriptBlock> blocks, std::uint64_t size, int stopCode)
    : m_blocks(std::move(blocks)), m_nSize(size), m_nStopCode(stopCode) {}

int CScriptedSource::GetNextBlock(CBlock& block) {
    if (m_bEnded) {
        ++m_nCallsAfterEnd;
        return kNextEnd;
    }
    if (m_nNext >= m_blocks.size()) {
        m_bEnded = true;
        if (m_nStopCode != 0) {
            return m_nStopCode;
        }
        m_nPosition = m_nSize;
        return kNextEnd;
    }
    const CScriptBlock& next = m_blocks[m_nNext++];
    block.dwAddress = next.dwAddress;
    // The length is passed on as scripted, so that an oversized block can be tried.
    block.nLength = next.data.size();
    std::copy_n(next.data.begin(), std::min(next.data.size(), block.byData.size()),
                block.byData.begin());
    m_nPosition = next.nPosition;
    return kNextBlock;
}

bool CScriptedSource::HasWaitingChunks() const {
    return m_nNext > 0 && m_nNext <= m_blocks.size() && m_blocks[m_nNext - 1].bWaitingChunks;
}

void CScriptedSource::Rewind() {
    ++m_nRewinds;
    m_nNext = 0;
    m_nPosition = 0;
    m_bEnded = false;
}

}  // namespace corvanel::test
