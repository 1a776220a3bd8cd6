// The window stays smooth during a write: a whole write of the sample-sized image into the
// simulator, started by a click in the operator window, while a timer on the UI thread measures
// how late the event loop serves it; and the same write by `corvanel write` in the same run,
// for the wall times. Ideal link and an emulated 115200-baud UART.
//
// usage: ui_latency_bench [--quick] [--runs N]
//   --quick   a quarter of the image
//   --runs N  writes per program and link (default 2); medians are shown
//   --verbose each run's figures, with when its worst lateness came
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/BenchImage.h"
#include "serial/linux/ComRegistryLinux.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "ui/ControlIds.h"
#include "ui/qt/MainWindowView.h"

extern char** environ;

namespace {

constexpr auto kTick = std::chrono::milliseconds(5);
constexpr unsigned long kDefaultTimerSlackNs = 50000;

struct CGuiFigures {
    bool bOk = false;
    double dWall = 0;
    double dWorstLateMs = 0;
    double dP99LateMs = 0;
    double dWorstAtS = 0;  ///< when the worst tick came, from the click
    std::size_t nTicks = 0;
};

/// A simulator whose emulated wire is timed without the kernel's timer slack, while the
/// programs under test keep the default slack an operator's desktop gives them.
std::unique_ptr<CSimulator> StartSim(const std::filesystem::path& folder, bool uart,
                                     ISimPortRegistry* registry) {
    CSimConfig config;
    config.m_portDir = folder / "ports";
    config.m_pRegistry = registry;
    if (uart) {
        config.m_link.m_kind = CLinkSetup::EKind::Uart;
        config.m_link.m_nBaud = 115200;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    auto sim = std::make_unique<CSimulator>(config);
    std::string error;
    const bool started = sim->Start(&error);
    prctl(PR_SET_TIMERSLACK, kDefaultTimerSlackNs, 0UL, 0UL, 0UL);
    if (!started) {
        std::fprintf(stderr, "ui_latency_bench: simulator: %s\n", error.c_str());
        return nullptr;
    }
    return sim;
}

CGuiFigures RunWindow(const std::filesystem::path& folder, const std::filesystem::path& image,
                      bool uart, ISimPortRegistry& registry) {
    CGuiFigures figures;
    std::unique_ptr<CSimulator> sim = StartSim(folder, uart, &registry);
    if (!sim) {
        return figures;
    }
    CDialogEnvironment environment = CDialogEnvironment::Default();
    environment.pathSettings = folder / "settings.ini";
    CMainWindowView window(environment);
    if (!window.Open()) {
        return figures;
    }
    window.show();
    // The first paint (glyphs rasterised, style set up) is not part of the write.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    auto* ports = static_cast<QComboBox*>(window.Control(IDC_COM_PORT));
    const int index = ports->findText(
        QStringLiteral("(COM%1)").arg(sim->ComNumber(ESimMode::Update)), Qt::MatchEndsWith);
    ports->setCurrentIndex(index);
    window.Dialog().OnSelchangeComPort();
    window.Dialog().OnDropFiles({image.string()});
    auto* log = static_cast<QPlainTextEdit*>(window.Control(IDC_LOG));

    // A timer that is due every tick; each firing notes how late it came.
    std::vector<double> lateness;
    double worstAt = 0;
    double worstLate = -1;
    qint64 clickAt = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setSingleShot(true);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(static_cast<double>(now - due) / 1e6);
        if (lateness.back() > worstLate) {
            worstLate = lateness.back();
            worstAt = static_cast<double>(now - clickAt) / 1e9;
        }
        due = now + std::chrono::nanoseconds(kTick).count();
        ticker.start(kTick);
    });

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.Dialog().IsBusy()) {
            loop.quit();
        }
    });
    due = clock.nsecsElapsed() + std::chrono::nanoseconds(kTick).count();
    ticker.start(kTick);
    const auto started = std::chrono::steady_clock::now();
    clickAt = clock.nsecsElapsed();
    window.Dialog().OnFirmwareUpdate();  // the click
    poll.start(1);
    loop.exec();
    figures.dWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ticker.stop();
    figures.bOk = log->toPlainText().contains(QStringLiteral("正常に終了しました。"));
    if (!figures.bOk) {
        std::fprintf(stderr, "ui_latency_bench: the window's write failed:\n%s\n",
                     log->toPlainText().toStdString().c_str());
    }
    std::sort(lateness.begin(), lateness.end());
    figures.nTicks = lateness.size();
    if (!lateness.empty()) {
        figures.dWorstLateMs = lateness.back();
        figures.dP99LateMs = lateness[lateness.size() * 99 / 100];
        figures.dWorstAtS = worstAt;
    }
    window.hide();
    return figures;
}

/// `corvanel write` of the image into a fresh simulator; its wall time, or a negative value.
double RunTool(const std::filesystem::path& folder, const std::filesystem::path& image, bool uart,
               ISimPortRegistry& registry) {
    std::unique_ptr<CSimulator> sim = StartSim(folder, uart, &registry);
    if (!sim) {
        return -1;
    }
    const std::string port = sim->PortLink(ESimMode::Update).string();
    const std::string file = image.string();
    std::vector<char*> args = {const_cast<char*>(CORVANEL_TOOL),
                               const_cast<char*>("write"),
                               const_cast<char*>("--quiet"),
                               const_cast<char*>("--port"),
                               const_cast<char*>(port.c_str()),
                               const_cast<char*>(file.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, CORVANEL_TOOL, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ui_latency_bench: corvanel write failed\n");
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool verbose = false;
    int runs = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fputs("usage: ui_latency_bench [--quick] [--runs N] [--verbose]\n", stderr);
            return 2;
        }
    }
    char pattern[] = "/tmp/corvanel-ui-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("ui_latency_bench: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    // The user's registry, settings and run record stay out of it; no real port is listed.
    std::filesystem::create_directories(folder / "sys" / "class" / "tty");
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    setenv("CORVANEL_SYSFS_ROOT", (folder / "sys").c_str(), 1);
    if (getenv("QT_QPA_PLATFORM") == nullptr && getenv("DISPLAY") == nullptr &&
        getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    CSimComRegistry registry(CComRegistry::DefaultPath());
    const std::filesystem::path image = MakeBenchImage(folder, quick);
    std::printf("image: %s, %llu bytes of text; %d runs each, medians; timer every %lld ms\n",
                quick ? "quarter window" : "full window",
                static_cast<unsigned long long>(std::filesystem::file_size(image)), runs,
                static_cast<long long>(kTick.count()));
    std::printf("%-12s %10s %10s %8s %12s %12s %9s\n", "link", "window s", "tool s", "diff",
                "worst late", "p99 late", "ticks");

    bool ok = true;
    for (const bool uart : {false, true}) {
        std::vector<double> windowWall;
        std::vector<double> toolWall;
        double worst = 0;
        std::vector<double> p99;
        std::size_t ticks = 0;
        for (int run = 0; run < runs; ++run) {
            // Alternated, so that a slow spell of the machine weighs on both alike.
            const double tool = RunTool(folder, image, uart, registry);
            const CGuiFigures gui = RunWindow(folder, image, uart, registry);
            ok = ok && tool > 0 && gui.bOk;
            toolWall.push_back(tool);
            windowWall.push_back(gui.dWall);
            worst = std::max(worst, gui.dWorstLateMs);
            p99.push_back(gui.dP99LateMs);
            ticks += gui.nTicks;
            if (verbose) {
                std::printf("  run %d: window %.3f s, tool %.3f s, worst %.2f ms at %.3f s\n",
                            run + 1, gui.dWall, tool, gui.dWorstLateMs, gui.dWorstAtS);
            }
        }
        const double window = Median(windowWall);
        const double tool = Median(toolWall);
        std::printf("%-12s %10.3f %10.3f %7.2f%% %9.2f ms %9.2f ms %9zu\n",
                    uart ? "uart:115200" : "ideal", window, tool, (window / tool - 1.0) * 100.0,
                    worst, Median(p99), ticks);
    }
    std::printf("targets: worst lateness under 16 ms; window within 2%% of the tool\n");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok ? 0 : 1;
}
