#include "sim/FlashModel.h"

#include <cerrno>
#include <cstring>
#include <fstream>

CFlashModel::CFlashModel() : m_bytes(kSize, 0xFF) {}

bool CFlashModel::Contains(std::uint32_t start, std::uint32_t end) {
    return start >= kStart && start <= end;  // kEnd is the top of the address space
}

bool CFlashModel::Erase(std::uint32_t start, std::uint32_t end) {
    if (!Contains(start, end)) {
        return false;
    }
    std::memset(m_bytes.data() + (start - kStart), 0xFF, std::size_t{end - start} + 1);
    m_bWindow = true;
    m_dwWindowStart = start;
    m_dwWindowEnd = end;
    return true;
}

bool CFlashModel::InWindow(std::uint32_t address, std::size_t length) const {
    if (!m_bWindow || address < m_dwWindowStart || address > m_dwWindowEnd) {
        return false;
    }
    // Compared as a count of bytes left, so an address near the top cannot wrap.
    const std::uint64_t left = std::uint64_t{m_dwWindowEnd} - address + 1;
    return length <= left;
}

std::size_t CFlashModel::Program(std::uint32_t address, const std::uint8_t* data,
                                 std::size_t length) {
    std::size_t overwritten = 0;
    std::uint8_t* cell = m_bytes.data() + (address - kStart);
    for (std::size_t i = 0; i < length; ++i) {
        if (cell[i] != 0xFF && cell[i] != data[i]) {
            ++overwritten;
        }
        cell[i] = static_cast<std::uint8_t>(cell[i] & data[i]);
    }
    return overwritten;
}

std::vector<std::uint8_t> CFlashModel::Read(std::uint32_t start, std::uint32_t end) const {
    if (!Contains(start, end)) {
        return {};
    }
    const auto first = static_cast<std::ptrdiff_t>(start - kStart);
    const auto last = static_cast<std::ptrdiff_t>(end - kStart) + 1;
    return std::vector<std::uint8_t>(m_bytes.begin() + first, m_bytes.begin() + last);
}

bool CFlashModel::Dump(const std::filesystem::path& path, bool whole, std::string* error) const {
    if (!whole && !m_bWindow) {
        if (error) {
            *error = "no write window has been erased yet";
        }
        return false;
    }
    const std::vector<std::uint8_t> bytes = whole ? m_bytes : Read(m_dwWindowStart, m_dwWindowEnd);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
    }
    if (!out) {
        if (error) {
            *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        }
        return false;
    }
    return true;
}
