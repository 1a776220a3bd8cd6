#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/// The controller's 512 KB flash ROM at FFF80000..FFFFFFFF. Erasing sets bytes to FF;
/// programming can only clear bits, as on real flash, so a second program of other data
/// over a programmed byte leaves the AND of both.
class CFlashModel {
  public:
    static constexpr std::uint32_t kStart = 0xFFF80000u;
    static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
    static constexpr std::size_t kSize = 512u * 1024u;

    /// A flash that is erased throughout.
    CFlashModel();

    /// True when [start, end] is a non-empty range inside the flash.
    static bool Contains(std::uint32_t start, std::uint32_t end);

    /// Erases [start, end] and makes it the write window; false (nothing changed) when the
    /// range is not inside the flash.
    bool Erase(std::uint32_t start, std::uint32_t end);

    /// True when a write window has been erased since the model was made.
    bool HasWindow() const { return m_bWindow; }
    /// First and last address of the write window (meaningful once HasWindow()).
    std::uint32_t WindowStart() const { return m_dwWindowStart; }
    std::uint32_t WindowEnd() const { return m_dwWindowEnd; }

    /// True when `length` bytes at `address` lie inside the write window (0 bytes: the
    /// address itself must).
    bool InWindow(std::uint32_t address, std::size_t length) const;

    /// Programs `length` bytes at `address`; returns how many of them had already been
    /// programmed to other values (their bits are ANDed). The range must lie in the flash.
    std::size_t Program(std::uint32_t address, const std::uint8_t* data, std::size_t length);

    /// Copy of [start, end]; empty when the range is not inside the flash.
    std::vector<std::uint8_t> Read(std::uint32_t start, std::uint32_t end) const;

    /// Writes the window (or, with `whole`, all 512 KB) to `path`. False with `error` when
    /// the file cannot be written or, without `whole`, no window has been erased yet.
    bool Dump(const std::filesystem::path& path, bool whole, std::string* error) const;

  private:
    std::vector<std::uint8_t> m_bytes;
    bool m_bWindow = false;
    std::uint32_t m_dwWindowStart = 0;
    std::uint32_t m_dwWindowEnd = 0;
};
