#pragma once

#include <cstdint>

/// The byte link the update-mode exchange talks through. `CSerialPort` is the real one;
/// tests put a scripted fake in its place.
class ISerialLink {
  public:
    virtual ~ISerialLink() = default;

    /// Sends `length` bytes; returns the number written, or -1 when the link failed.
    virtual int Write(const std::uint8_t* buffer, int length) = 0;

    /// Reads up to `length` bytes. Returns once `length` bytes have come, or 10 ms after the
    /// last byte once one has come, or with 0 at the total deadline (1000 ms + 20 ms per
    /// requested byte) when none came; -1 when the link failed (hang-up, I/O error).
    virtual int Read(std::uint8_t* buffer, int length) = 0;

    /// Goes on with a read that has already received bytes: reads up to `length` more and
    /// returns once they have come or 10 ms pass without a byte (0 when none came); -1 on
    /// failure. Lets a caller that knows a reply's length stop as soon as it is whole.
    virtual int ReadContinue(std::uint8_t* buffer, int length) = 0;

    /// Drops every byte already waiting in the input queue.
    virtual void DiscardInput() = 0;

    /// True once the device has hung up or vanished (unplugged, restarted): nothing more
    /// will pass, so a failed write or read is no fault of the exchange.
    virtual bool IsGone() const { return false; }
};
