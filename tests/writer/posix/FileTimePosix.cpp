#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/writer/FileTime.h"

namespace corvanel::test {

void SetModificationTime(const std::filesystem::path& file, std::int64_t nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(nanoseconds / 1000000000),
                                static_cast<long>(nanoseconds % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace corvanel::test
