#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/Result.h"

/// A serial device as sysfs shows it, read without opening the device.
struct CTtyDevice {
    std::string strKernelName;  ///< "ttyACM0"
    std::string strDevice;      ///< "/dev/ttyACM0"
    std::string
        strDriver;  ///< driver bound to the tty's device: "cdc_acm", "usbserial_generic" ...
    std::string strDescription;  ///< USB product string, else a fallback; one printable line
    bool bUsb = false;           ///< a USB interface was found above the tty
    std::string strVendorId;     ///< "1a2b" (lowercase hex, as sysfs shows it)
    std::string strProductId;    ///< "3c4d"
    std::string strSerial;       ///< USB serial number string; empty when the device has none
    std::string strInterface;  ///< bInterfaceNumber "00"; "00.1" for a second port of one interface
    std::string strUsbPath;    ///< the interface's sysfs name, "1-1.2:1.0": where it is plugged in
    std::string strLocation;   ///< the USB device's sysfs name, "1-1.2": its chain of hub ports
    std::string strProduct;    ///< USB product string, raw
    std::string strManufacturer;   ///< USB manufacturer string, raw
    std::string strInterfaceName;  ///< USB interface string, raw
};

/// True when `a` sorts before `b` with runs of digits compared by value:
/// "ttyACM2" before "ttyACM10", "ttyACM10" before "ttyS0".
bool NaturalLess(const std::string& a, const std::string& b);

/// The serial devices under `sysfsRoot` (normally "/sys"), in natural order of kernel name.
/// Listed: every class/tty entry with a device behind it, except ports the kernel knows of but
/// that have no hardware (serial-core "type" 0, or legacy serial8250 placeholders).
/// Fails when class/tty cannot be read; no devices are given then.
CStatus ScanTtyDevices(const std::filesystem::path& sysfsRoot, std::vector<CTtyDevice>& devices);
