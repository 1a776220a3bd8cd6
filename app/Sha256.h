#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/// SHA-256 (FIPS 180-4), fed in pieces: what the run record keeps of an image, so that the file
/// written can be told apart from another of the same name.
class CSha256 {
  public:
    CSha256();
    /// Adds `length` bytes.
    void Update(const void* data, std::size_t length);
    /// The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();
    /// The digest as 64 lowercase hex digits.
    static std::string Hex(const std::array<std::uint8_t, 32>& digest);

  private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_dwState;
    std::array<std::uint8_t, 64> m_byBuffer{};
    std::size_t m_nBuffered = 0;
    std::uint64_t m_nLength = 0;
};
