#include "writer/PackedBlocks.h"

#include <algorithm>
#include <cstdint>

CPackedBlocks::CPackedBlocks(IBlockSource& source, std::size_t limit)
    : m_source(source), m_nLimit(std::clamp<std::size_t>(limit, 1, kMaxBlockData)) {}

int CPackedBlocks::GetNextBlock(CBlock& block) {
    block.nLength = 0;
    for (;;) {
        if (!m_bHeld) {
            if (m_nEnd == kNextBlock) {
                m_nEnd = m_source.GetNextBlock(m_held);
                m_nTaken = 0;
            }
            if (m_nEnd != kNextBlock) {
                // The end or the stop waits until what was read before it has gone out.
                return block.nLength > 0 ? kNextBlock : m_nEnd;
            }
            m_bHeld = true;
        }
        if (m_held.nLength == 0 || m_held.nLength > m_nLimit) {
            // No byte to join, or more than a joined block holds: it goes out whole and on its
            // own, as it would unpacked. Cutting it would only add frames.
            if (block.nLength == 0) {
                block = m_held;
                m_bHeld = false;
            }
            return kNextBlock;
        }
        const std::uint64_t address = std::uint64_t{m_held.dwAddress} + m_nTaken;
        if (block.nLength > 0 && std::uint64_t{block.dwAddress} + block.nLength != address) {
            return kNextBlock;  // a gap: the held bytes start the next block
        }
        if (block.nLength == 0) {
            block.dwAddress = static_cast<std::uint32_t>(address);
        }
        const std::size_t take = std::min(m_nLimit - block.nLength, m_held.nLength - m_nTaken);
        std::copy_n(m_held.byData.begin() + static_cast<std::ptrdiff_t>(m_nTaken), take,
                    block.byData.begin() + static_cast<std::ptrdiff_t>(block.nLength));
        block.nLength += take;
        m_nTaken += take;
        m_bHeld = m_nTaken < m_held.nLength;
        if (block.nLength == m_nLimit) {
            return kNextBlock;
        }
    }
}

void CPackedBlocks::Rewind() {
    m_source.Rewind();
    m_bHeld = false;
    m_nTaken = 0;
    m_nEnd = kNextBlock;
}
