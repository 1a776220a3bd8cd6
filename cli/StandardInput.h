#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

/// The name a file read from standard input goes by in messages and the run record.
inline constexpr const char* kStandardInputName = "<stdin>";

/// An image given as "-", or as a pipe's path: the stream read to its end into a file of a
/// fresh folder that only this user can enter, so that the reader (which takes its own private
/// copy) opens it like any file. Both go when the object goes.
class CStandardInputCopy {
  public:
    CStandardInputCopy() = default;
    ~CStandardInputCopy();
    CStandardInputCopy(const CStandardInputCopy&) = delete;
    CStandardInputCopy& operator=(const CStandardInputCopy&) = delete;

    /// Reads standard input to its end. False with the reason in `error`: the system's words
    /// when it could not be read ("Bad file descriptor" when it is closed). `fnStopped`, when
    /// given, is asked while the reading waits: true ends it, false with "stopped".
    bool Take(std::string& error, const std::function<bool()>& fnStopped = {});
    /// Reads `in` to its end (it stays open), as Take reads standard input.
    bool TakeFrom(std::FILE* in, std::string& error, const std::function<bool()>& fnStopped = {});
    /// The file holding what was read.
    const std::filesystem::path& Path() const { return m_file; }

  private:
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};
