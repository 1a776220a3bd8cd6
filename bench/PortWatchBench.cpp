// The port watch against the real Linux catalogue: a sysfs fixture of eight ports (six CDC
// controllers behind hubs, two ports of a USB-serial adapter) beside the ttys every machine
// has (64 virtual consoles, console, ptmx, four serial-core placeholders), and a COM registry
// that holds them and two running simulators' entries (in this process). Prints
//  - the CPU time of one poll (a whole listing and its comparison), on this thread;
//  - the idle cost of the watch's thread: the process's CPU time over some seconds with the
//    watch running, less the same time without it (the simulators idle meanwhile), as a share
//    of one core;
//  - the latency from a port appearing in the fixture, and from a simulator's port appearing
//    after its restart, to the watch's event.
//
// usage: port_watch_bench [--seconds N] [--rounds N] [--sysfs ROOT]
//   --sysfs ROOT  also the cost of one poll over another sysfs tree (/sys: this machine's)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortWatch.h"
#include "serial/linux/PortCatalogueLinux.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvanel::test::CSysfsFixture;

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// Records when each event came, for the latencies.
class CEventClock {
  public:
    void Heard(const CPortEvent& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({event, Clock::now()});
        m_changed.notify_all();
    }
    /// When the first event since `from` that satisfies `match` came; waits up to 10 s.
    template <class Match>
    Clock::time_point Wait(std::size_t from, Match match) {
        std::unique_lock<std::mutex> lock(m_mutex);
        Clock::time_point at{};
        m_changed.wait_for(lock, 10s, [&] {
            for (std::size_t i = from; i < m_events.size(); ++i) {
                if (match(m_events[i].first)) {
                    at = m_events[i].second;
                    return true;
                }
            }
            return false;
        });
        return at;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<CPortEvent, Clock::time_point>> m_events;
};

void PrintLatencies(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double value : ms) {
        sum += value;
    }
    std::printf("%-44s n=%zu  min %.1f  median %.1f  mean %.1f  max %.1f ms\n", what, ms.size(),
                ms.front(), ms[ms.size() / 2], sum / static_cast<double>(ms.size()), ms.back());
}

/// Eight ports as a workstation with a test rack has them.
void MakePorts(CSysfsFixture& sysfs) {
    for (int i = 0; i < 6; ++i) {
        CSysfsFixture::CUsb usb;
        usb.strBusPath = "1-1." + std::to_string(i + 1);
        usb.strSerial = "SN" + std::to_string(i);
        sysfs.AddAcm("ttyACM" + std::to_string(i), usb);
    }
    CSysfsFixture::CUsb adapter;
    adapter.strBusPath = "1-2";
    adapter.strVendorId = "5e6f";
    adapter.strProductId = "7a8b";
    adapter.strSerial = "A5";
    for (int port = 0; port < 2; ++port) {
        sysfs.AddUsbSerial("ttyUSB" + std::to_string(port), adapter, port);
    }
    for (int i = 0; i < 64; ++i) {
        sysfs.AddVirtual("tty" + std::to_string(i));
    }
    sysfs.AddVirtual("console");
    sysfs.AddVirtual("ptmx");
    for (int i = 0; i < 4; ++i) {
        sysfs.AddSerialCore("ttyS" + std::to_string(i),
                            "platform/serial8250/serial8250:0/serial8250:0." + std::to_string(i),
                            "0", "port");
    }
}

struct CBench {
    fs::path dir;
    std::unique_ptr<CSysfsFixture> sysfs;
    std::unique_ptr<CSimComRegistry> simRegistry;
    std::vector<std::unique_ptr<CSimulator>> sims;
    std::vector<std::string> appeared;  // simulator port lines, for the latency
    std::vector<Clock::time_point> appearedAt;
    std::mutex mutex;
};

bool StartSimulators(CBench& bench, int count) {
    for (int i = 0; i < count; ++i) {
        CSimConfig config;
        config.m_portDir = bench.dir / ("sim" + std::to_string(i));
        config.m_portAway = 0ms;
        config.m_pRegistry = bench.simRegistry.get();
        config.m_onEvent = [&bench](const std::string& line) {
            if (line.find(" -> ") != std::string::npos) {
                std::lock_guard<std::mutex> lock(bench.mutex);
                bench.appeared.push_back(line);
                bench.appearedAt.push_back(Clock::now());
            }
        };
        bench.sims.push_back(std::make_unique<CSimulator>(config));
        std::string error;
        if (!bench.sims.back()->Start(&error)) {
            std::fprintf(stderr, "port_watch_bench: simulator: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

void MeasurePoll(IPortCatalogue& catalogue, int rounds) {
    CPortWatch watch(catalogue);
    watch.Poll();
    std::printf("ports listed: %zu (%s)\n", watch.Ports().size(),
                watch.LastError().empty() ? "no problem" : watch.LastError().c_str());
    const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const Clock::time_point wall0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        watch.Poll();
    }
    const double cpu = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) / rounds;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count() / rounds;
    std::printf(
        "one poll: %.0f us CPU, %.0f us wall (%d rounds); every %lld ms: %.2f %% of a "
        "core\n",
        cpu * 1e6, wall * 1e6, rounds, static_cast<long long>(CPortWatch::kInterval.count()),
        100.0 * cpu / std::chrono::duration<double>(CPortWatch::kInterval).count());
}

void MeasureIdle(IPortCatalogue& catalogue, int seconds) {
    const auto processCpu = [&](bool watching) {
        CPortWatch watch(catalogue);
        if (watching) {
            watch.Start();
        }
        std::this_thread::sleep_for(500ms);
        const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    };
    const double without = processCpu(false);
    const double with = processCpu(true);
    std::printf(
        "idle over %d s: process %.3f s CPU with the watch, %.3f s without: the watch "
        "takes %.2f %% of a core\n",
        seconds, with, without, 100.0 * (with - without) / seconds);
}

void MeasureLatency(CBench& bench, IPortCatalogue& catalogue, int rounds) {
    CPortWatch watch(catalogue);
    CEventClock events;
    watch.SetListener([&](const CPortEvent& event) { events.Heard(event); });
    watch.Start();
    std::vector<double> plugged;
    std::vector<double> restarted;
    for (int i = 0; i < rounds; ++i) {
        // Between the polls at a varying phase, as a device comes when it comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i % 7) + 11));
        const std::size_t from = events.Count();
        CSysfsFixture::CUsb usb;
        usb.strBusPath = "1-3";
        usb.strSerial = "NEW" + std::to_string(i);
        const Clock::time_point at = Clock::now();
        bench.sysfs->AddAcm("ttyACM9", usb);
        const Clock::time_point heard = events.Wait(from, [](const CPortEvent& event) {
            return event.eKind == CPortEvent::EKind::Appeared && event.port.strLocation == "1-3";
        });
        plugged.push_back(std::chrono::duration<double, std::milli>(heard - at).count());
        bench.sysfs->Remove("ttyACM9");

        std::this_thread::sleep_for(std::chrono::milliseconds(41 * (i % 5) + 7));
        CSimulator& sim = *bench.sims[0];
        const ESimMode next = sim.Mode() == ESimMode::Update ? ESimMode::Normal : ESimMode::Update;
        const std::string link = sim.PortLink(next).string();
        std::size_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(bench.mutex);
            seen = bench.appeared.size();
        }
        const std::size_t fromSim = events.Count();
        sim.Restart();
        const Clock::time_point simHeard = events.Wait(fromSim, [&](const CPortEvent& event) {
            return event.eKind == CPortEvent::EKind::Appeared && event.port.strDevice == link;
        });
        std::lock_guard<std::mutex> lock(bench.mutex);
        if (bench.appeared.size() > seen) {
            restarted.push_back(
                std::chrono::duration<double, std::milli>(simHeard - bench.appearedAt[seen])
                    .count());
        }
    }
    PrintLatencies("fixture port plugged in -> appeared event:", plugged);
    PrintLatencies("simulator port back after restart -> event:", restarted);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    int rounds = 20;
    const char* otherSysfs = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--sysfs") == 0) {
            otherSysfs = argv[i + 1];
        }
    }
    CBench bench;
    bench.dir = fs::temp_directory_path() / ("port_watch_bench-" + std::to_string(::getpid()));
    fs::create_directories(bench.dir);
    bench.sysfs = std::make_unique<CSysfsFixture>(bench.dir / "sys");
    MakePorts(*bench.sysfs);
    const fs::path registry = bench.dir / "ComPorts.txt";
    bench.simRegistry = std::make_unique<CSimComRegistry>(registry);
    CLinuxPortCatalogue catalogue(registry, bench.sysfs->Root());
    catalogue.ListPorts(nullptr, nullptr);  // numbers the fixture's ports once
    if (StartSimulators(bench, 2)) {
        MeasurePoll(catalogue, 500);
        if (otherSysfs != nullptr) {
            std::printf("over %s:\n", otherSysfs);
            CLinuxPortCatalogue other(registry, otherSysfs);
            MeasurePoll(other, 500);
        }
        MeasureIdle(catalogue, seconds);
        MeasureLatency(bench, catalogue, rounds);
    }
    bench.sims.clear();
    std::error_code ec;
    fs::remove_all(bench.dir, ec);
    return 0;
}
