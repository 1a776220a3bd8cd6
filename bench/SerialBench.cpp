// A whole-image write through the system's own serial backend into a controller (in practice
// corvanel-sim) on the port given, once with replies read as whole frames and once with the
// gap-waiting read, on each system: on Windows the Win32 backend (under wine, the simulator's
// port behind wine's COM mapping: bench/wine-serial-bench), on Linux the POSIX one. Prints,
// per read, the frames, wall time and time per frame, then the ratio of the two.
//
// usage: serial_bench --port PORT [--full] [--no-gap]
//   PORT      COMn (a device path also on Linux)
//   --full    the whole sample-shaped image (default a quarter of it)
//   --no-gap  leave out the gap-waiting run
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchImage.h"
#include "serial/ComName.h"
#include "writer/CommandThread.h"

namespace {

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;

/// Ignores the worker's messages: only its figures count here.
class CNullSink : public IWorkerEventSink {
  public:
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
};

struct CFigures {
    bool bOk = false;
    double dWall = 0;
    std::uint64_t nFrames = 0;
};

CFigures RunOnce(const std::string& port, const std::filesystem::path& image, EReplyRead read) {
    CNullSink sink;
    CCommandThread worker(sink, DefaultWriteHooks());
    std::atomic<int> writing{1};
    worker.m_pbWriting = &writing;
    worker.m_nComPort = ComNumberFromName(port);
    if (worker.m_nComPort == 0) {
        worker.m_strDevicePath = port;
    }
    worker.m_strFilePath = image.string();
    worker.m_dwAreaStart = kWindowStart;
    worker.m_dwAreaEnd = kWindowEnd;
    worker.m_options.eReplyRead = read;

    CFigures figures;
    const auto started = std::chrono::steady_clock::now();
    worker.Run();
    figures.dWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    figures.nFrames = worker.GetStats().nFramesSent;
    figures.bOk = worker.GetRunEnd() == ERunEnd::Finished && worker.GetResult() == 0;
    if (!figures.bOk) {
        std::fprintf(stderr, "serial_bench: the write failed (result %d)\n", worker.GetResult());
    }
    return figures;
}

void PrintRow(const char* read, const CFigures& figures) {
    std::printf(
        "%-12s %8llu %9.3f %12.3f\n", read, static_cast<unsigned long long>(figures.nFrames),
        figures.dWall,
        figures.nFrames == 0 ? 0.0 : figures.dWall * 1000.0 / static_cast<double>(figures.nFrames));
}

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    bool full = false;
    bool gap = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = argv[++i];
        } else if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else if (std::strcmp(argv[i], "--no-gap") == 0) {
            gap = false;
        } else {
            port.clear();
            break;
        }
    }
    if (port.empty()) {
        std::fputs("usage: serial_bench --port PORT [--full] [--no-gap]\n", stderr);
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(ec) / "corvanel-serial-bench";
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path image = MakeBenchImage(folder, !full);

    std::printf("port %s, image: %s\n", port.c_str(), full ? "full window" : "quarter window");
    std::printf("%-12s %8s %9s %12s\n", "reply read", "frames", "wall s", "ms per frame");
    const CFigures whole = RunOnce(port, image, EReplyRead::WholeFrame);
    PrintRow("whole-frame", whole);
    bool ok = whole.bOk;
    if (gap) {
        const CFigures waiting = RunOnce(port, image, EReplyRead::GapWaiting);
        PrintRow("gap-waiting", waiting);
        ok = ok && waiting.bOk;
        if (whole.bOk && waiting.bOk && whole.dWall > 0) {
            std::printf("whole-frame reads %.1f times faster than gap-waiting reads\n",
                        waiting.dWall / whole.dWall);
        }
    }
    std::filesystem::remove_all(folder, ec);
    return ok ? 0 : 1;
}
