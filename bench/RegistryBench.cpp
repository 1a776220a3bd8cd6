// COM registry speed against its size: parsing the text, keying present devices, numbering
// them (all known, and all first sightings that are then written) and listing the ports.
// Parsing and keying run on text and device lists in memory up to 200,000 entries; numbering
// and listing go through the file, which is read only up to its size limit (about 12,000
// entries of this length).
//
// usage: registry_bench [Google Benchmark options]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/linux/ComRegistryLinux.h"
#include "serial/linux/ComRegistryTextLinux.h"
#include "serial/linux/PortDiscoveryLinux.h"

namespace {

namespace fs = std::filesystem;

std::string Serial(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "SN%06d", i);
    return text;
}

/// A USB controller with serial number `i`, as sysfs would show it.
CTtyDevice Device(int i) {
    CTtyDevice device;
    device.strKernelName = "ttyACM" + std::to_string(i);
    device.strDevice = "/dev/" + device.strKernelName;
    device.strDescription = "Stage Controller Usb Cdc Port";
    device.bUsb = true;
    device.strVendorId = "1a2b";
    device.strProductId = "3c4d";
    device.strSerial = Serial(i);
    device.strInterface = "00";
    device.strUsbPath = "1-" + std::to_string(i) + ":1.0";
    return device;
}

std::vector<CTtyDevice> Devices(int count) {
    std::vector<CTtyDevice> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        devices.push_back(Device(i));
    }
    return devices;
}

/// A registry text numbering devices 0 .. count-1 as COM1 .. COMcount.
std::string RegistryText(int count) {
    std::string text = ComRegistryHeader();
    const std::vector<CComKey> keys = KeysOf(Devices(count));
    for (int i = 0; i < count; ++i) {
        CComEntry entry;
        entry.nCom = i + 1;
        entry.key = keys[static_cast<std::size_t>(i)];
        entry.strDescription = "Stage Controller Usb Cdc Port";
        text += FormatComEntry(entry) + "\n";
    }
    return text;
}

/// A registry text of `count` manual entries for paths that do not exist.
std::string ManualText(int count) {
    std::string text = ComRegistryHeader();
    for (int i = 0; i < count; ++i) {
        text += "COM" + std::to_string(i + 1) + " manual \"/nonexistent/pts/" + std::to_string(i) +
                "\" \"Virtual port\"\n";
    }
    return text;
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

/// A private folder for the registry files, removed at the end.
class CBenchDir {
  public:
    CBenchDir() {
        std::string pattern = (fs::temp_directory_path() / "registry-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            fs::create_directories(m_path / "sys" / "class" / "tty");
        }
    }
    ~CBenchDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    CBenchDir(const CBenchDir&) = delete;
    CBenchDir& operator=(const CBenchDir&) = delete;
    const fs::path& Path() const { return m_path; }

  private:
    fs::path m_path;
};

void BM_ParseRegistry(benchmark::State& state) {
    const std::string text = RegistryText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CComRegistryText parsed = ParseComRegistry(text);
        benchmark::DoNotOptimize(parsed.lines.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseRegistry)->Arg(1000)->Arg(64000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_KeysOfDevices(benchmark::State& state) {
    const std::vector<CTtyDevice> devices = Devices(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<CComKey> keys = KeysOf(devices);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeysOfDevices)->Arg(1000)->Arg(64000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Every device is known already: a read of the file, no write.
void BM_NumberKnownDevices(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CBenchDir dir;
    const fs::path file = dir.Path() / "ComPorts.txt";
    WriteText(file, RegistryText(count));
    CComRegistry registry(file, dir.Path() / "sys");
    const std::vector<CTtyDevice> devices = Devices(count);
    std::vector<int> numbers;
    for (auto _ : state) {
        if (!registry.NumberDevices(devices, numbers)) {
            state.SkipWithError("the devices were not numbered");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NumberKnownDevices)->Arg(1000)->Arg(4000)->Arg(12000)->Unit(benchmark::kMillisecond);

// Every device is seen for the first time: numbered and written to an empty registry.
void BM_NumberNewDevices(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CBenchDir dir;
    const fs::path file = dir.Path() / "ComPorts.txt";
    CComRegistry registry(file, dir.Path() / "sys");
    const std::vector<CTtyDevice> devices = Devices(count);
    std::vector<int> numbers;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
        if (!registry.NumberDevices(devices, numbers)) {
            state.SkipWithError("the devices were not numbered");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NumberNewDevices)->Arg(1000)->Arg(4000)->Arg(12000)->Unit(benchmark::kMillisecond);

// `corvanel ports` over a registry of manual entries whose devices are gone.
void BM_ListPorts(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CBenchDir dir;
    const fs::path file = dir.Path() / "ComPorts.txt";
    WriteText(file, ManualText(count));
    CComRegistry registry(file, dir.Path() / "sys");
    for (auto _ : state) {
        std::string error;
        std::vector<CPortInfo> ports = DiscoverPorts(registry, &error);
        benchmark::DoNotOptimize(ports.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ListPorts)->Arg(1000)->Arg(4000)->Arg(12000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
