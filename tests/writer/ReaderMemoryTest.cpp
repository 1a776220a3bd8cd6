#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/writer/ReaderTestUtil.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

// Heap bytes alive, and their peak, counted by replacing the global allocation functions of
// this test program. The reader must read any file with a fixed amount of memory.

// The replacements below sit on malloc and free; once inlined, GCC takes that free for a
// mismatch with operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::size_t g_nLive = 0;
std::size_t g_nPeak = 0;

// The allocator's own size of each block is counted, so no header of ours is needed.
void* Allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        return nullptr;
    }
    g_nLive += malloc_usable_size(p);
    if (g_nLive > g_nPeak) {
        g_nPeak = g_nLive;
    }
    return p;
}

void Release(void* p) {
    if (p == nullptr) {
        return;
    }
    g_nLive -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

#pragma GCC diagnostic pop

namespace {

using namespace corvanel::test;

// Peak growth of the heap over what was alive when the gauge was set.
class CHeapGauge {
  public:
    CHeapGauge() : m_nBase(g_nLive) { g_nPeak = g_nLive; }
    std::size_t Growth() const { return g_nPeak - m_nBase; }

  private:
    std::size_t m_nBase;
};

constexpr std::size_t kReadingBudget = 64 * 1024;

// An Intel HEX file of about `size` bytes: 32-byte records counting up from address 0.
void WriteImage(const std::string& path, std::size_t size, std::string extraLine = {}) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::size_t written = 0;
    std::uint32_t address = 0;
    while (written < size) {
        if ((address & 0xFFFFu) == 0) {
            const std::string base = IntelHexBase(0x04, static_cast<std::uint16_t>(address >> 16));
            written += static_cast<std::size_t>(std::fprintf(out, "%s\r\n", base.c_str()));
        }
        const std::string record =
            IntelHexData(static_cast<std::uint16_t>(address),
                         CountingBytes(32, static_cast<std::uint8_t>(address)));
        written += static_cast<std::size_t>(std::fprintf(out, "%s\r\n", record.c_str()));
        address += 32;
        if (!extraLine.empty() && written >= size / 2) {
            std::fputs(extraLine.c_str(), out);
            std::fputs("\r\n", out);
            written += extraLine.size() + 2;
            extraLine.clear();
        }
    }
    std::fprintf(out, "%s\r\n", IntelHexEnd().c_str());
    std::fclose(out);
}

TEST(ReaderMemory, TheGaugeSeesABufferGrow) {
    CHeapGauge gauge;
    std::vector<char> buffer(1 << 20, 'x');
    EXPECT_GE(gauge.Growth(), std::size_t{1} << 20);
    EXPECT_EQ(buffer.back(), 'x');
}

TEST(ReaderMemory, AMegabyteLineIsRefusedWithoutBeingHeld) {
    CTempDir dir;
    const std::string path = (dir.Path() / "image").string();
    WriteImage(path, 256 * 1024, ":" + std::string(1 << 20, '0'));
    CImageReader reader(0, 0xFFFFFF7Fu);
    ASSERT_TRUE(reader.Open(path));
    const CHeapGauge gauge;
    EXPECT_EQ(reader.CheckImage(), kResultFormatError);
    EXPECT_LT(gauge.Growth(), kReadingBudget);
}

class ReaderMemoryBySize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReaderMemoryBySize, ReadingTheWholeImageTakesAFixedAmount) {
    CTempDir dir;
    const std::string path = (dir.Path() / "image").string();
    WriteImage(path, GetParam());
    CImageReader reader(0, 0xFFFFFF7Fu);
    ASSERT_TRUE(reader.Open(path));
    const CHeapGauge gauge;
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    CBlock block;
    std::size_t bytes = 0;
    int result = kNextBlock;
    while ((result = reader.GetNextBlock(block)) == kNextBlock) {
        bytes += block.nLength;
    }
    EXPECT_EQ(result, kNextEnd);
    EXPECT_GT(bytes, GetParam() / 3);
    EXPECT_LT(gauge.Growth(), kReadingBudget);
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderMemoryBySize,
                         ::testing::Values(std::size_t{64} * 1024, std::size_t{4} << 20));

}  // namespace
