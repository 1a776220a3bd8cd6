#include <windows.h>

#include <gtest/gtest.h>

#include "tests/writer/FileTime.h"

namespace corvanel::test {

void SetModificationTime(const std::filesystem::path& file, std::int64_t nanoseconds) {
    // FILETIME counts 100 ns steps from 1601.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(nanoseconds / 100) + 116444736000000000ULL;
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &time));
    CloseHandle(handle);
}

}  // namespace corvanel::test
