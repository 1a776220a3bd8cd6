// A second process for the tests of the file layer, the folders and the one-copy rule: it does
// one thing as another program would and says by its exit status what it found.
//   lock FILE exclusive|shared    takes the lock without waiting: 0 taken, 10 held by another
//   instance NAME [exit-holding]  takes the one-copy rule: 0 taken, 10 held elsewhere,
//                                 11 unavailable; exit-holding ends the process without
//                                 giving the rule up
//   module-dir OUT                writes the program's folder (UTF-8) into the file OUT
//   settings-path OUT             writes the settings file's path (UTF-8) into OUT
//   pid OUT                       writes its process id into OUT
//   append FILE COUNT TAG         appends COUNT run records, each about 9 KB, named TAG-i
// Any other failure gives 1, bad usage 2.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/CommonProc.h"
#include "app/PlatformFile.h"
#include "app/RunRecord.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"

namespace {

constexpr int kHeld = 10;
constexpr int kUnavailable = 11;

int WriteText(const char* file, const std::string& text) {
    std::ofstream out(PathFromUtf8(file), std::ios::binary);
    out << text;
    return out.good() ? 0 : 1;
}

int TryLock(const char* file, const std::string& kind) {
    CPlatformFile lock;
    if (!lock.Open(PathFromUtf8(file), EFileOpen::Lock)) {
        return 1;
    }
    if (lock.Lock(kind == "exclusive", false)) {
        return 0;
    }
    return errno == EWOULDBLOCK || errno == EAGAIN ? kHeld : 1;
}

int TryInstance(const char* name, bool exitHolding) {
    CSingleInstance instance(name);
    const CSingleInstance::EResult result = instance.TryAcquire();
    const int status = result == CSingleInstance::EResult::Acquired        ? 0
                       : result == CSingleInstance::EResult::HeldElsewhere ? kHeld
                                                                           : kUnavailable;
    if (exitHolding) {
        std::_Exit(status);  // as a crash ends it: nothing given up on the way out
    }
    return status;
}

int Append(const char* file, int count, const std::string& tag) {
    CRunRecord record;
    record.strProgram = "corvanel";
    record.strOperation = "write";
    record.nFramesSent = 2051;
    for (int i = 0; i < count; ++i) {
        // Long records, so that a torn or interleaved write would show.
        record.strFilePath =
            std::string(9000, tag.empty() ? 'x' : tag[0]) + "/" + tag + "-" + std::to_string(i);
        if (!AppendRunRecord(PathFromUtf8(file), record)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "lock" && argc == 4) {
        return TryLock(argv[2], argv[3]);
    }
    if (command == "instance" && (argc == 3 || argc == 4)) {
        return TryInstance(argv[2], argc == 4 && std::string(argv[3]) == "exit-holding");
    }
    if (command == "module-dir" && argc == 3) {
        return WriteText(argv[2], CCommonProc::GetModuleDirectory());
    }
    if (command == "settings-path" && argc == 3) {
        return WriteText(argv[2], DefaultSettingsPath().string());
    }
    if (command == "pid" && argc == 3) {
        return WriteText(argv[2], std::to_string(CurrentProcessId()));
    }
    if (command == "append" && argc == 5) {
        return Append(argv[2], std::atoi(argv[3]), argv[4]);
    }
    return 2;
}
