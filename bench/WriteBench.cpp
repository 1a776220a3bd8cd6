// Whole-image write into the simulator, in this process, over a real pseudo-terminal: the
// ideal link, an emulated 115200-baud UART and emulated full-speed USB, with replies read as
// whole frames, and the first two also with the gap-waiting read. Prints wall time, frames per
// second, the updater's own CPU time per frame and the ratio of the wall time to the emulated
// wire time: the UART's bits of the same bytes (for the ideal link too), and for USB two 1 ms
// frames per exchange (a frame reaches the controller at one frame start, its reply comes at
// the next).
//
// With --pack it compares packed writes with the reader's own frames instead: an objcopy-style
// image of 16-byte records (256 KiB) and the sample-shaped one, over the usb and uart links,
// plain and packed to 57 and to 250 bytes: frames, wall time and the speed-up.
//
// usage: write_bench [--quick] [--no-gap] [--pack [--usb|--uart]]
//   --quick   a quarter of the image (for a smoke run)
//   --no-gap  leave out the gap-waiting runs (they take minutes on the full image)
//   --pack    the packing comparison (--usb, --uart: over that link alone)
#include <sys/prctl.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchImage.h"
#include "serial/SerialLink.h"
#include "sim/Simulator.h"
#include "writer/CommandThread.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;
constexpr unsigned kBaud = 115200;
constexpr unsigned kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

/// Ignores the worker's messages: only its figures count here.
class CNullSink : public IWorkerEventSink {
  public:
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
};

/// Passes everything to the real port and measures the updater's turnaround: the time from
/// the end of one reply's read to the start of the next frame's write.
class CTimingLink : public ISerialLink {
  public:
    explicit CTimingLink(std::unique_ptr<ISerialLink> pLink) : m_pLink(std::move(pLink)) {}

    int Write(const std::uint8_t* buffer, int length) override {
        const auto now = std::chrono::steady_clock::now();
        if (m_bReplyRead) {
            m_turnaround += now - m_lastRead;
            ++m_nTurns;
            m_bReplyRead = false;
        }
        return m_pLink->Write(buffer, length);
    }
    int Read(std::uint8_t* buffer, int length) override {
        return Stamp(m_pLink->Read(buffer, length));
    }
    int ReadContinue(std::uint8_t* buffer, int length) override {
        return Stamp(m_pLink->ReadContinue(buffer, length));
    }
    void DiscardInput() override { m_pLink->DiscardInput(); }

    double TurnaroundMicros() const {
        return m_nTurns == 0 ? 0.0
                             : std::chrono::duration<double, std::micro>(m_turnaround).count() /
                                   static_cast<double>(m_nTurns);
    }

  private:
    int Stamp(int result) {
        m_lastRead = std::chrono::steady_clock::now();
        m_bReplyRead = true;
        return result;
    }

    std::unique_ptr<ISerialLink> m_pLink;
    std::chrono::steady_clock::time_point m_lastRead;
    std::chrono::steady_clock::duration m_turnaround{};
    long m_nTurns = 0;
    bool m_bReplyRead = false;
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct CFigures {
    bool bOk = false;
    double dWall = 0;
    double dCpu = 0;
    double dTurnaround = 0;  ///< us from a reply read to the next frame written
    CExchangeStats stats;
};

CFigures RunOnce(const std::filesystem::path& folder, const std::filesystem::path& image,
                 CLinkSetup::EKind link, EReplyRead read, std::size_t pack = 0) {
    CFigures figures;
    CSimConfig config;
    config.m_portDir = folder / "ports";
    config.m_link.m_kind = link;
    if (link == CLinkSetup::EKind::Uart) {
        config.m_link.m_nBaud = kBaud;
    }
    CSimulator sim(config);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "write_bench: simulator: %s\n", error.c_str());
        return figures;
    }
    CNullSink sink;
    CWriteHooks hooks = DefaultWriteHooks();
    CTimingLink* pTiming = nullptr;
    hooks.fnOpenPort = [&pTiming](const CCommandThread& thread,
                                  CPortFailure& failure) -> std::unique_ptr<ISerialLink> {
        std::unique_ptr<ISerialLink> pPort = DefaultWriteHooks().fnOpenPort(thread, failure);
        if (!pPort) {
            return nullptr;
        }
        auto pLink = std::make_unique<CTimingLink>(std::move(pPort));
        pTiming = pLink.get();
        return pLink;
    };
    CCommandThread worker(sink, hooks);
    std::atomic<int> writing{1};
    worker.m_pbWriting = &writing;
    worker.m_strDevicePath = sim.PortLink(ESimMode::Update).string();
    worker.m_strFilePath = image.string();
    worker.m_dwAreaStart = kWindowStart;
    worker.m_dwAreaEnd = kWindowEnd;
    worker.m_options.eReplyRead = read;
    worker.m_nPack = pack;

    // The run on this thread, so that this thread's CPU time is the updater's own.
    const double cpuBefore = ThreadCpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    worker.Run();
    figures.dWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    figures.dCpu = ThreadCpuSeconds() - cpuBefore;
    figures.stats = worker.GetStats();
    figures.dTurnaround = pTiming != nullptr ? pTiming->TurnaroundMicros() : 0.0;
    figures.bOk = worker.GetRunEnd() == ERunEnd::Finished && worker.GetResult() == 0;
    if (!figures.bOk) {
        std::fprintf(stderr, "write_bench: the write failed (result %d)\n", worker.GetResult());
    }
    return figures;
}

double WireSeconds(const CExchangeStats& stats, CLinkSetup::EKind link) {
    if (link == CLinkSetup::EKind::Usb) {
        const auto exchange = 2 * CLinkPacer::kUsbFrame;
        return static_cast<double>(stats.nFramesSent) *
               std::chrono::duration<double>(exchange).count();
    }
    return static_cast<double>((stats.nBytesSent + stats.nBytesReceived) * kBitsPerByte) / kBaud;
}

void PrintRow(const char* link, const char* read, const CFigures& figures, CLinkSetup::EKind kind) {
    const double frames = static_cast<double>(figures.stats.nFramesSent);
    std::printf("%-12s %-12s %9.3f %9.0f %12.2f %13.2f %10.4f %9llu %s\n", link, read,
                figures.dWall, frames / figures.dWall, figures.dCpu / frames * 1e6,
                figures.dTurnaround, figures.dWall / WireSeconds(figures.stats, kind),
                static_cast<unsigned long long>(figures.stats.nFramesSent),
                figures.bOk ? "ok" : "FAILED");
}

// Every image over both links, unpacked, then packed to 57 bytes (one USB packet a frame) and
// to 250 (the loader's largest data frame).
bool ComparePacking(const std::filesystem::path& folder, bool quick, const std::string& only) {
    using EKind = CLinkSetup::EKind;
    struct CImage {
        const char* pszName;
        std::filesystem::path path;
    };
    const CImage images[] = {{"objcopy 16 B", MakeObjcopyStyleImage(folder, quick)},
                             {"sample 32 B", MakeBenchImage(folder, quick)}};
    const std::pair<const char*, EKind> links[] = {{"usb", EKind::Usb},
                                                   {"uart:115200", EKind::Uart}};
    std::printf("images: %s\n", quick ? "a quarter of each" : "whole");
    std::printf("%-12s %-13s %8s %8s %8s %9s %9s %9s %8s %8s\n", "link", "image", "frames", "57",
                "250", "wall s", "57 s", "250 s", "57 x", "250 x");
    bool ok = true;
    for (const auto& [linkName, link] : links) {
        if (!only.empty() && std::string(linkName).rfind(only, 0) != 0) {
            continue;
        }
        for (const CImage& image : images) {
            const CFigures plain = RunOnce(folder, image.path, link, EReplyRead::WholeFrame, 0);
            const CFigures p57 = RunOnce(folder, image.path, link, EReplyRead::WholeFrame, 57);
            const CFigures p250 = RunOnce(folder, image.path, link, EReplyRead::WholeFrame, 250);
            const bool good = plain.bOk && p57.bOk && p250.bOk;
            ok = ok && good;
            const auto frames = [](const CFigures& figures) {
                return static_cast<unsigned long long>(figures.stats.nFramesSent);
            };
            std::printf("%-12s %-13s %8llu %8llu %8llu %9.2f %9.2f %9.2f %7.2fx %7.2fx %s\n",
                        linkName, image.pszName, frames(plain), frames(p57), frames(p250),
                        plain.dWall, p57.dWall, p250.dWall, plain.dWall / p57.dWall,
                        plain.dWall / p250.dWall, good ? "ok" : "FAILED");
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool gap = true;
    bool pack = false;
    std::string only;  // the packing comparison over this link alone
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--no-gap") == 0) {
            gap = false;
        } else if (std::strcmp(argv[i], "--pack") == 0) {
            pack = true;
        } else if (std::strcmp(argv[i], "--usb") == 0 || std::strcmp(argv[i], "--uart") == 0) {
            only = argv[i] + 2;
        } else {
            std::fputs("usage: write_bench [--quick] [--no-gap] [--pack [--usb|--uart]]\n", stderr);
            return 2;
        }
    }
    // The emulated wire is timed by the simulator's thread, which inherits this thread's timer
    // slack: the kernel's default of 50 us per wake-up would be charged to the link.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    char pattern[] = "/tmp/corvanel-write-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("write_bench: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    if (pack) {
        const bool packedOk = ComparePacking(folder, quick, only);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return packedOk ? 0 : 1;
    }
    const std::filesystem::path image = MakeBenchImage(folder, quick);
    std::printf("image: %s, %llu bytes of text\n", quick ? "quarter window" : "full window",
                static_cast<unsigned long long>(std::filesystem::file_size(image)));
    std::printf("%-12s %-12s %9s %9s %12s %13s %10s %9s\n", "link", "reply read", "wall s",
                "frames/s", "cpu us/frame", "turnaround us", "wall/wire", "frames");

    using EKind = CLinkSetup::EKind;
    const CFigures idealWhole = RunOnce(folder, image, EKind::Ideal, EReplyRead::WholeFrame);
    PrintRow("ideal", "whole frame", idealWhole, EKind::Ideal);
    const CFigures uartWhole = RunOnce(folder, image, EKind::Uart, EReplyRead::WholeFrame);
    PrintRow("uart:115200", "whole frame", uartWhole, EKind::Uart);
    const CFigures usbWhole = RunOnce(folder, image, EKind::Usb, EReplyRead::WholeFrame);
    PrintRow("usb", "whole frame", usbWhole, EKind::Usb);
    bool ok = idealWhole.bOk && uartWhole.bOk && usbWhole.bOk;
    if (gap) {
        const CFigures idealGap = RunOnce(folder, image, EKind::Ideal, EReplyRead::GapWaiting);
        PrintRow("ideal", "gap waiting", idealGap, EKind::Ideal);
        const CFigures uartGap = RunOnce(folder, image, EKind::Uart, EReplyRead::GapWaiting);
        PrintRow("uart:115200", "gap waiting", uartGap, EKind::Uart);
        ok = ok && idealGap.bOk && uartGap.bOk;
        std::printf(
            "\nideal link: whole-frame reads %.1f times faster than gap-waiting reads "
            "(target: at least 20)\n",
            idealGap.dWall / idealWhole.dWall);
        std::printf("uart link:  whole-frame reads %.1f times faster than gap-waiting reads\n",
                    uartGap.dWall / uartWhole.dWall);
    }
    std::printf("uart link:  wall time %.2f%% above the wire time (target: within 3%%)\n",
                (uartWhole.dWall / WireSeconds(uartWhole.stats, EKind::Uart) - 1.0) * 100.0);
    std::printf("usb link:   wall time %.2f%% above two 1 ms frames per exchange\n",
                (usbWhole.dWall / WireSeconds(usbWhole.stats, EKind::Usb) - 1.0) * 100.0);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok ? 0 : 1;
}
