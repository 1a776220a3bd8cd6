#include "app/AtomicFile.h"

#include <ctime>
#include <system_error>

#include "app/PlatformFile.h"

namespace {

// The final target of a chain of symbolic links, so that renaming replaces the file the
// user keeps elsewhere rather than the link beside us.
std::filesystem::path FollowLinks(std::filesystem::path file) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(file, ec)) {
            break;
        }
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        if (ec) {
            break;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

// Temporary files are named ".<target>.tmp.<pid>.XXXXXX", the writer's process id in the name
// so that a later writer can tell a dead writer's file. (Files of the earlier naming,
// ".<target>.XXXXXX", are left alone: that name cannot be told from a file of someone else's.)
constexpr const char* kTempInfix = ".tmp.";
// A write holds its temporary file for milliseconds, a stalled flush to a network disk for
// minutes at worst; after an hour nothing is still writing it. The age also catches a dead
// writer's process id reused by a long-lived process.
constexpr std::int64_t kStaleAgeSeconds = 3600;

bool IsMkstempSuffix(const std::string& text) {
    if (text.size() != 6) {
        return false;
    }
    for (char c : text) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

/// The writer's process id in a temporary file name of `target`; 0 when the name is not one.
long TemporaryWriter(const std::string& name, const std::string& target) {
    const std::string prefix = "." + target + kTempInfix;
    // At least one digit, a dot and six characters after the prefix.
    if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) {
        return 0;
    }
    const std::size_t dot = name.size() - 7;
    if (name[dot] != '.' || !IsMkstempSuffix(name.substr(dot + 1))) {
        return 0;
    }
    long pid = 0;
    for (std::size_t i = prefix.size(); i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 99999999) {
            return 0;
        }
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// Removes the temporary files of `target` in `directory` that a killed writer left behind.
// Only regular files of ours are touched, never a link or another program's file.
void RemoveStaleTemporaries(const std::filesystem::path& directory, const std::string& target) {
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    if (ec) {
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const long pid = TemporaryWriter(it->path().filename().string(), target);
        if (pid <= 0) {
            continue;
        }
        CFileStatus status;
        if (!LookAtEntry(it->path(), status) || status.eKind != EFileKind::Regular ||
            status.bLink || !status.bOwnedByUser) {
            continue;
        }
        const bool old = now - status.nModifiedNs / 1000000000 > kStaleAgeSeconds;
        if (old || !ProcessRuns(pid)) {
            RemoveFile(it->path());
        }
    }
}

}  // namespace

CStatus WriteFileAtomically(const std::filesystem::path& file, const std::string& content) {
    const std::filesystem::path target = FollowLinks(file);
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        return {CauseOfCode(ec),
                "cannot create directory " + directory.string() + ": " + ec.message()};
    }

    const std::string name = target.filename().string();
    RemoveStaleTemporaries(directory, name);
    std::filesystem::path temporary = directory / ".";
    temporary += target.filename();
    temporary += kTempInfix + std::to_string(CurrentProcessId()) + ".XXXXXX";
    CPlatformFile out;
    if (!out.CreateUnique(temporary)) {
        return CStatus::FromErrno(errno, "cannot create a temporary file in " + directory.string());
    }
    // The temporary file is private; an existing file keeps its mode, a new one gets the
    // usual mode for a user's configuration file under the umask.
    int err = 0;
    if (!out.TakePermissionsOf(target) ||
        out.Write(content.data(), content.size()) != static_cast<std::int64_t>(content.size()) ||
        !out.FlushToDisk()) {
        err = errno;
    }
    out.Close();
    if (err == 0 && !RenameOver(temporary, target)) {
        err = errno;
    }
    if (err != 0) {
        RemoveFile(temporary);
        return CStatus::FromErrno(err, "cannot write " + target.string());
    }
    // The rename itself lives in the directory; flush it too so the new name survives a crash.
    FlushFolder(directory);
    return {};
}
