// corvanel station with 1, 2, 4 and 8 simulated controllers over the simulator's emulated
// full-speed USB link, each packing choice: the built tool runs as a process of its own (its
// CPU time is its own), the simulators in this process. For each run: the writes' wall time
// (from the first write's start to the last one's end, as the station's JSON lines time them),
// its ratio to one controller's, the mean write, and the tool's CPU time per unit.
//
// usage: station_bench [--full] [--pack-arg ARG]...
//   --full          the whole sample-shaped image (about 504 KiB) instead of a quarter of it
//   --pack-arg ARG  a packing choice to run ("--pack", "--pack=250"); default: none and --pack
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/JsonObject.h"
#include "bench/BenchImage.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CRun {
    double dWritesSeconds = 0;  // first write's start to the last write's end
    double dMeanWriteSeconds = 0;
    double dCpuPerUnit = 0;  // the tool's user + system time over the units
    int nWritten = 0;
};

std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

pid_t StartTool(const fs::path& dir, const std::vector<std::string>& args, const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + (dir / "config").string(),
                                 "XDG_STATE_HOME=" + (dir / "state").string(),
                                 "HOME=" + dir.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

/// What the JSON lines told so far.
struct CTimes {
    std::vector<bool> unplugged;
    std::map<std::string, double> started;  // each location's first write
    double first = -1;
    double last = 0;
    double sum = 0;
};

/// Takes one JSON line: a unit's first write start, or its result (it is then unplugged).
void Take(const std::string& line, std::vector<std::unique_ptr<CSimulator>>& sims, CTimes& times,
          CRun& run) {
    CJsonValue event;
    if (!ParseJson(line, event)) {
        return;
    }
    const std::string kind = event.String("event");
    const std::string location = event.String("location");
    const double t = static_cast<double>(event.Integer("t_ms")) / 1000.0;
    if (kind == "started" && event.String("phase") == "write" && !times.started.count(location)) {
        times.started[location] = t;
    }
    if (kind != "result") {
        return;
    }
    const auto index = static_cast<std::size_t>(std::stoi(location.substr(6)) - 1);
    if (times.unplugged[index]) {
        return;
    }
    times.unplugged[index] = true;
    sims[index]->Stop();
    const double start = times.started[location];
    times.first = times.first < 0 ? start : std::min(times.first, start);
    times.last = std::max(times.last, t);
    times.sum += t - start;
    run.nWritten += event.String("result") == "done" ? 1 : 0;
}

/// One session: `count` controllers, the tool asked to take as many units and not register
/// them; each is unplugged once written, which ends the session.
bool RunSession(const fs::path& image, int count, const std::string& pack, CRun& run) {
    const fs::path dir = fs::temp_directory_path() / ("station-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config" / "CorvanelGUI");
    CSimComRegistry registry(dir / "config" / "CorvanelGUI" / "ComPorts.txt");
    std::vector<std::unique_ptr<CSimulator>> sims;
    for (int i = 0; i < count; ++i) {
        CSimConfig config;
        config.m_portDir = dir / ("sim" + std::to_string(i));
        config.m_pRegistry = &registry;
        config.m_strUsbLocation = "bench-" + std::to_string(i + 1);
        config.m_strUsbSerial = "SN" + std::to_string(i + 1);
        std::string error;
        if (!ParseLinkSetup("usb", config.m_link, &error)) {
            std::fprintf(stderr, "station_bench: %s\n", error.c_str());
            return false;
        }
        sims.push_back(std::make_unique<CSimulator>(config));
        if (!sims.back()->Start(&error)) {
            std::fprintf(stderr, "station_bench: simulator: %s\n", error.c_str());
            return false;
        }
    }
    std::vector<std::string> args{
        CORVANEL_TOOL,   "station",     image.string(),       "--update-id",
        "1209:0001",     "--normal-id", "1209:0002",          "--json",
        "--no-register", "--units",     std::to_string(count)};
    if (!pack.empty()) {
        args.push_back(pack);
    }
    const fs::path out = dir / "events.jsonl";
    const pid_t pid = StartTool(dir, args, out);
    if (pid < 0) {
        std::fprintf(stderr, "station_bench: cannot start %s\n", CORVANEL_TOOL);
        return false;
    }
    // Unplug each unit once its result is out; the session then ends by itself.
    CTimes times;
    times.unplugged.assign(static_cast<std::size_t>(count), false);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        for (const std::string& line : ReadLines(out)) {
            Take(line, sims, times, run);
        }
        if (done == pid) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    const double first = times.first;
    const double last = times.last;
    const double sum = times.sum;
    run.dWritesSeconds = last - first;
    run.dMeanWriteSeconds = sum / count;
    const auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    run.dCpuPerUnit = (seconds(usage.ru_utime) + seconds(usage.ru_stime)) / count;
    sims.clear();
    fs::remove_all(dir);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.nWritten == count;
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    std::vector<std::string> packs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else if (std::strcmp(argv[i], "--pack-arg") == 0 && i + 1 < argc) {
            packs.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: station_bench [--full] [--pack-arg ARG]...\n");
            return 2;
        }
    }
    if (packs.empty()) {
        packs = {"", "--pack"};
    }
    const fs::path folder =
        fs::temp_directory_path() / ("station-bench-image-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path image = MakeBenchImage(folder, !full);
    std::printf("image: %s, %ju bytes; link: usb (emulated full speed)\n", image.c_str(),
                static_cast<std::uintmax_t>(fs::file_size(image)));
    std::printf("%-11s %5s %12s %8s %12s %14s\n", "frames", "units", "writes wall", "x one",
                "mean write", "CPU per unit");
    int failures = 0;
    for (const std::string& pack : packs) {
        double one = 0;
        for (const int count : {1, 2, 4, 8}) {
            CRun run;
            const bool ok = RunSession(image, count, pack, run);
            failures += ok ? 0 : 1;
            if (count == 1) {
                one = run.dWritesSeconds;
            }
            std::printf("%-11s %5d %10.2f s %8.3f %10.2f s %12.3f s%s\n",
                        pack.empty() ? "plain" : pack.c_str(), count, run.dWritesSeconds,
                        one > 0 ? run.dWritesSeconds / one : 0.0, run.dMeanWriteSeconds,
                        run.dCpuPerUnit, ok ? "" : "  (FAILED)");
            std::fflush(stdout);
        }
    }
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
