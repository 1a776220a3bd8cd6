// Image reading speed and memory: the reader's opening (its private copy of the file), check
// (check pass and dry run) and main pass over generated Intel HEX files, beside srec_cat
// converting the same file to binary.
//
// usage: reader_bench [SIZE_MIB...]        (default: 8 64)
//        reader_bench --read FILE          (child mode: read FILE once; 0 when it was read whole)

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

// Reader window wide enough for any generated image (everything below the vector area).
constexpr std::uint32_t kAreaStart = 0x00000000u;
constexpr std::uint32_t kAreaEnd = 0xFFFFFF7Fu;
const char* const kSrecCat = "/usr/bin/srec_cat";

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The kernel reports a high-water mark, in KiB on Linux, that does not fall when memory is freed.
// Two calls therefore show only how far the work between them raised the peak above whatever the
// process had reached before.
long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Appends one record as ASCII hex: colon, length, 16-bit address with the high byte first, type,
// data, checksum, CR LF. The length goes out as a single byte, so it must not exceed 255. With
// length 0, address 0 and type 1 the bytes sum to 1, the checksum is FF and the line reads
// :00000001FF.
void AppendRecord(std::string& out, std::uint8_t type, std::uint16_t address,
                  const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::uint8_t head[4] = {static_cast<std::uint8_t>(length),
                            static_cast<std::uint8_t>(address >> 8),
                            static_cast<std::uint8_t>(address), type};
    unsigned sum = 0;
    out.push_back(':');
    auto put = [&](std::uint8_t b) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
        sum += b;
    };
    for (const std::uint8_t b : head) {
        put(b);
    }
    for (std::size_t i = 0; i < length; ++i) {
        put(data[i]);
    }
    // The two's complement of the sum makes all bytes of the record add up to 0 modulo 256. If the
    // low byte of the sum is already 0, the result 0x100 is cut to 00 by the cast.
    put(static_cast<std::uint8_t>(0x100u - (sum & 0xFFu)));
    out += "\r\n";
}

// Writes an Intel HEX file of about `size` bytes: 32-byte records of pseudo-random data
// counting up from address 0, an address record every 64 KiB. Streams; holds little.
bool GenerateImage(const std::string& path, std::uint64_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::string chunk;
    std::uint64_t written = 0;
    std::uint32_t address = 0;
    // The seed must not be zero, because the shifts and XORs below would then yield zero forever.
    // Being fixed, it also gives the same data on every run, so timings of different runs compare.
    std::uint32_t state = 0x12345678u;
    // The size counts characters of HEX text, not data bytes: a data record takes 77 characters
    // for 32 bytes. It is tested only between chunks of 1024 records, about 79 KB, so the file may
    // overshoot by up to one chunk.
    while (written < size) {
        chunk.clear();
        for (int i = 0; i < 1024; ++i) {
            // A data record carries only the low 16 bits of its address, so the upper half must be
            // sent again at each 64 KiB boundary, address 0 included. At 0x00010000 the two bytes
            // are 00 01. Steps of 32 hit every boundary exactly, and no record straddles one.
            if ((address & 0xFFFFu) == 0) {
                const std::uint8_t base[2] = {static_cast<std::uint8_t>(address >> 24),
                                              static_cast<std::uint8_t>(address >> 16)};
                AppendRecord(chunk, 0x04, 0, base, 2);
            }
            std::uint8_t data[32];
            for (std::uint8_t& b : data) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                b = static_cast<std::uint8_t>(state);
            }
            AppendRecord(chunk, 0x00, static_cast<std::uint16_t>(address), data, sizeof data);
            address += 32;
        }
        written += std::fwrite(chunk.data(), 1, chunk.size(), file);
    }
    chunk.clear();
    AppendRecord(chunk, 0x01, 0, nullptr, 0);
    std::fwrite(chunk.data(), 1, chunk.size(), file);
    // Closing flushes what is still buffered, so a failure here also means the image was not
    // written.
    return std::fclose(file) == 0;
}

struct CReadFigures {
    double dOpen = 0;   // opening the file
    double dCheck = 0;  // check pass and dry run
    double dMain = 0;   // main pass
    std::uint64_t nBytes = 0;
    bool bOk = false;
};

// Opens, checks, then fetches blocks, in that order. Each time stamp ends one phase and starts the
// next, so the three times add up to the whole run. An early return leaves bOk false and the times
// zero.
CReadFigures ReadImage(const std::string& path) {
    CReadFigures figures;
    CImageReader reader(kAreaStart, kAreaEnd);
    const auto opening = std::chrono::steady_clock::now();
    if (!reader.Open(path)) {
        return figures;
    }
    const auto start = std::chrono::steady_clock::now();
    if (reader.CheckImage() != kResultOk) {
        return figures;
    }
    const auto checked = std::chrono::steady_clock::now();
    CBlock block;
    int result = kNextBlock;
    while ((result = reader.GetNextBlock(block)) == kNextBlock) {
        figures.nBytes += block.nLength;
    }
    const auto done = std::chrono::steady_clock::now();
    figures.dOpen = Seconds(start - opening);
    figures.dCheck = Seconds(checked - start);
    figures.dMain = Seconds(done - checked);
    // The loop stops at any result other than another block; only the regular end of the image
    // counts as success.
    figures.bOk = result == kNextEnd;
    return figures;
}

// A status of -1 means that the child was not started, could not be waited for or did not exit
// normally.
struct CChildFigures {
    double dWall = 0;
    long nPeakKiB = 0;
    int nStatus = -1;
};

// Runs a program without a shell; its wall time and peak resident size.
CChildFigures RunChild(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which outlive the call.
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    CChildFigures figures;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        // Reached only if execv failed. Unlike exit, _exit does not flush the stdio buffers copied
        // from the parent, which would print pending table text twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child, where RUSAGE_CHILDREN would give the largest of
    // all children so far. The test for a positive pid matters because waiting for -1 means any
    // child.
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        figures.dWall = Seconds(std::chrono::steady_clock::now() - start);
        figures.nPeakKiB = usage.ru_maxrss;
        figures.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return figures;
}

// The link names the running executable whatever argv[0] or the working directory says.
std::string SelfPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read") {
        return ReadImage(argv[2]).bOk ? 0 : 1;
    }
    std::vector<std::uint64_t> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {8, 64};
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/reader-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const bool haveSrecCat = std::filesystem::exists(kSrecCat);

    std::printf("%-7s | %-9s %-9s %-9s %-9s %-9s | %-13s %-13s | %-9s %-9s %-13s\n", "file",
                "open s", "check s", "main s", "MB/s", "data MB", "RSS before", "RSS after",
                "srec s", "srec MB/s", "srec peak RSS");
    std::vector<std::pair<std::uint64_t, long>> childPeaks;
    for (const std::uint64_t mib : sizes) {
        const std::string path = (dir / ("image-" + std::to_string(mib) + ".hex")).string();
        if (!GenerateImage(path, mib << 20)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
        const long before = PeakRssKiB();
        const CReadFigures figures = ReadImage(path);
        const long after = PeakRssKiB();
        if (!figures.bOk) {
            std::fprintf(stderr, "the reader refused %s\n", path.c_str());
            return 1;
        }
        CChildFigures srec;
        if (haveSrecCat) {
            srec =
                RunChild({kSrecCat, path, "-intel", "-o", (dir / "out.bin").string(), "-binary"});
            std::filesystem::remove(dir / "out.bin");
        }
        // Reading again in a separate process keeps this figure free of the peak that earlier,
        // larger sizes left in this one.
        const CChildFigures alone = RunChild({SelfPath(), "--read", path});
        childPeaks.emplace_back(mib, alone.nPeakKiB);
        // The row is left open here; the srec_cat columns or the note below finish it.
        std::printf("%3llu MiB | %-9.3f %-9.3f %-9.3f %-9.1f %-9.1f | %-9ld KiB %-9ld KiB | ",
                    static_cast<unsigned long long>(mib), figures.dOpen, figures.dCheck,
                    figures.dMain, megabytes / (figures.dOpen + figures.dCheck + figures.dMain),
                    static_cast<double>(figures.nBytes) / 1e6, before, after);
        if (haveSrecCat && srec.nStatus == 0) {
            std::printf("%-9.3f %-9.1f %-9ld KiB\n", srec.dWall, megabytes / srec.dWall,
                        srec.nPeakKiB);
        } else {
            std::printf("(srec_cat not run)\n");
        }
        std::filesystem::remove(path);
    }
    std::printf(
        "\nMB/s: file size over open + check + main time. Opening copies the file into a private\n"
        "temporary file in the kernel; the reader then reads that copy three times (check pass,\n"
        "dry run, main pass). srec_cat: wall time of one conversion to binary.\n");
    std::printf("\nPeak RSS of a process that only reads the file (open + check + main pass):\n");
    for (const auto& [mib, peak] : childPeaks) {
        std::printf("  %3llu MiB file: %ld KiB\n", static_cast<unsigned long long>(mib), peak);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
