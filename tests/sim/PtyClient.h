#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A plain POSIX client of the simulator's port, as an updater would be one.
namespace simtest {

class CPtyClient {
  public:
    CPtyClient() = default;
    ~CPtyClient();
    CPtyClient(const CPtyClient&) = delete;
    CPtyClient& operator=(const CPtyClient&) = delete;

    bool Open(const std::filesystem::path& path);
    void Close();
    int Handle() const { return m_hFile; }

    bool Write(const std::vector<std::uint8_t>& bytes);
    bool Write(const std::string& text);
    /// Reads until `count` bytes have come or `timeout` has passed.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout);
    /// Waits until something can be read, then tells how many bytes are waiting, without
    /// reading them; 0 when nothing came within `timeout`.
    std::size_t WaitReadable(std::chrono::milliseconds timeout);
    /// Everything that comes within `window`.
    std::vector<std::uint8_t> ReadFor(std::chrono::milliseconds window);
    /// True when the port hangs up (read gives EOF or an error, or poll says POLLHUP)
    /// within `timeout`.
    bool WaitHangup(std::chrono::milliseconds timeout);

  private:
    int m_hFile = -1;
};

/// Waits until `path` exists (or, with `present` false, is gone); false after `timeout`.
bool WaitForPath(const std::filesystem::path& path, bool present,
                 std::chrono::milliseconds timeout);

}  // namespace simtest
