#pragma once

#include <filesystem>
#include <string>

/// Reads a small file of the kernel's (a sysfs attribute, /proc/PID/stat) whole, with plain
/// calls: open, one read of up to 4 KiB (what such a file holds), close. The port watch lists
/// the ports several times a second, and the file layer's checks for the files people keep
/// (ReadSmallTextFile) would double its system calls. Opened without blocking, so a FIFO
/// where a file is looked for (a fixture tree) reads as empty. False when it cannot be read.
bool ReadKernelFile(const std::filesystem::path& file, std::string& text);
