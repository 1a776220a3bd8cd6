/*
 * Works out how long a whole read or write may last from the constant and per-byte parts of a
 * port's time-outs. ReadTotalTimeout and WriteTotalTimeout differ only in the pair of fields they
 * hand to the shared TotalTimeout.
 */
#include "serial/SerialSettings.h"

namespace {

std::optional<std::chrono::milliseconds> TotalTimeout(std::uint32_t constant,
                                                      std::uint32_t multiplier, int length) {
    // Zero milliseconds would be a deadline that has already passed, so "no limit" has to be
    // nullopt.
    if (constant == 0 && multiplier == 0) {
        return std::nullopt;
    }
    // 64-bit: the product overflows 32 bits for long reads.
    return std::chrono::milliseconds(static_cast<std::int64_t>(constant) +
                                     static_cast<std::int64_t>(multiplier) *
                                         static_cast<std::int64_t>(length));
}

}  // namespace

std::optional<std::chrono::milliseconds> ReadTotalTimeout(const CCommTimeouts& timeouts,
                                                          int length) {
    // With the default time-outs a 64-byte read gets 1000 + 20 * 64 = 2280 ms.
    return TotalTimeout(timeouts.ReadTotalTimeoutConstant, timeouts.ReadTotalTimeoutMultiplier,
                        length);
}

std::optional<std::chrono::milliseconds> WriteTotalTimeout(const CCommTimeouts& timeouts,
                                                           int length) {
    return TotalTimeout(timeouts.WriteTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                        length);
}
