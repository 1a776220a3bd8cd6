#include "bench/BenchImage.h"

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string HexRecord(std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                      std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(length),
                                      static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address), type};
    body.insert(body.end(), data, data + length);
    unsigned sum = 0;
    for (std::uint8_t byte : body) {
        sum += byte;
    }
    body.push_back(static_cast<std::uint8_t>(0x100u - (sum & 0xFFu)));
    std::string line = ":";
    for (std::uint8_t byte : body) {
        line.push_back(kDigits[byte >> 4]);
        line.push_back(kDigits[byte & 0x0F]);
    }
    return line + "\r\n";
}

}  // namespace

namespace {

struct CRegion {
    std::uint32_t dwStart;
    std::uint32_t dwLength;
};

/// Random bytes in `regions`, in Intel HEX records of `recordSize` bytes, as a file `name`.
std::filesystem::path WriteImage(const std::filesystem::path& folder, const char* name,
                                 const std::vector<CRegion>& regions, std::uint32_t recordSize) {
    std::mt19937 random(0x01033);
    std::string text;
    std::uint32_t upper = 0x1;  // no 04 record written yet
    for (const CRegion& region : regions) {
        for (std::uint32_t address = region.dwStart; address < region.dwStart + region.dwLength;
             address += recordSize) {
            if (address >> 16 != upper) {
                upper = address >> 16;
                const std::uint8_t page[2] = {static_cast<std::uint8_t>(upper >> 8),
                                              static_cast<std::uint8_t>(upper)};
                text += HexRecord(0x04, 0, page, 2);
            }
            std::vector<std::uint8_t> data(recordSize);
            for (std::uint8_t& byte : data) {
                byte = static_cast<std::uint8_t>(random());
            }
            text += HexRecord(0x00, static_cast<std::uint16_t>(address), data.data(), data.size());
        }
    }
    text += HexRecord(0x01, 0, nullptr, 0);
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

std::filesystem::path MakeBenchImage(const std::filesystem::path& folder, bool quick) {
    const std::vector<CRegion> regions =
        quick ? std::vector<CRegion>{{0xFFF80000u, 0x10000}, {0xFFFC1000u, 0xF200}}
              : std::vector<CRegion>{{0xFFF80000u, 0x40000}, {0xFFFC1000u, 0x3C800}};
    return WriteImage(folder, "bench.fwu", regions, 32);
}

std::filesystem::path MakeObjcopyStyleImage(const std::filesystem::path& folder, bool quick) {
    return WriteImage(folder, "objcopy16.hex", {{0xFFF80000u, quick ? 0x10000u : 0x40000u}}, 16);
}
