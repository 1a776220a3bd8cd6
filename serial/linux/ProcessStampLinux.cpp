#include "serial/linux/ProcessStampLinux.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "serial/linux/KernelFileLinux.h"

namespace {

/// The boot id without its line end; empty when it cannot be read.
std::string ReadBootId() {
    // It cannot change while this process runs: once read, it is kept.
    static std::mutex s_mutex;
    static std::string s_strBootId;
    std::lock_guard<std::mutex> lock(s_mutex);
    std::string text;
    if (s_strBootId.empty() && ReadKernelFile("/proc/sys/kernel/random/boot_id", text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        s_strBootId = text;
    }
    return s_strBootId;
}

}  // namespace

bool ReadProcessStamp(int pid, CProcessStamp& stamp) {
    stamp = {};
    if (pid <= 0) {
        return false;
    }
    std::string text;
    if (!ReadKernelFile("/proc/" + std::to_string(pid) + "/stat", text)) {
        return false;
    }
    // "PID (COMMAND) STATE PPID ...": the command may hold blanks and parentheses of its own,
    // so the fields are counted from the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::size_t at = close + 1;
    std::string fields[20];  // fields 3 (state) to 22 (start time)
    for (std::string& field : fields) {
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        const std::size_t end = text.find(' ', at);
        if (at >= text.size() || end == std::string::npos) {
            return false;
        }
        field = text.substr(at, end - at);
        at = end;
    }
    // A zombie has ended: it holds no files, its devices are free for others.
    if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") {
        return false;
    }
    const std::string& start = fields[19];
    if (start.empty() || start.find_first_not_of("0123456789") != std::string::npos ||
        start.size() > 19) {
        return false;
    }
    stamp.nPid = pid;
    stamp.nStartTime = std::strtoull(start.c_str(), nullptr, 10);
    stamp.strBootId = ReadBootId();
    return !stamp.strBootId.empty();
}

bool IsRunning(const CProcessStamp& stamp) {
    CProcessStamp now;
    return ReadProcessStamp(stamp.nPid, now) && now == stamp;
}

bool ReadDeviceStamp(const std::string& path, CDeviceStamp& stamp) {
    stamp = {};
    // realpath looks each part up once; the port watch asks this of every program's entry at
    // each of its polls.
    char target[PATH_MAX];
    struct stat info {};
    if (::realpath(path.c_str(), target) == nullptr || ::stat(target, &info) != 0) {
        return false;
    }
    stamp.strTarget = target;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        stamp.nMajor = major(info.st_rdev);
        stamp.nMinor = minor(info.st_rdev);
    }
    return true;
}
