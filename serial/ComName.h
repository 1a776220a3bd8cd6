#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// COM names, read in one place. Every reader takes "COM" in any case followed by decimal
// digits, leading zeros included, with a value of at most INT_MAX; the readers differ only in
// how many digits they take, each the limit its input had before the readers were brought
// together.

/// Any number of digits (the value still ends at INT_MAX): the ending of a port-list entry.
inline constexpr std::size_t kAnyComDigits = static_cast<std::size_t>(-1);
/// The COM-number registry's own lines: COM1 to COM99999.
inline constexpr std::size_t kRegistryComDigits = 5;
/// A port name the port objects resolve ("COMn" for the serial port and the normal-mode link).
inline constexpr std::size_t kResolvedComDigits = 9;
/// A port name a tool was given (--port) and the one a run record keeps.
inline constexpr std::size_t kToolComDigits = 10;

/// n of "COMn" with at most `maxDigits` digits; 0 for a name whose number is 0, -1 for any
/// other text.
int ParseComName(std::string_view name, std::size_t maxDigits);

/// n of a port name "COMn" (any case, n from 1, at most kToolComDigits digits); 0 for
/// anything else.
int ComNumberFromName(std::string_view name);

/// The "COMn" of a port-list entry's "(COMn)" ending: the text from its last "(COM" (capitals,
/// as the system writes it) up to the closing parenthesis that ends the entry, without either
/// parenthesis. Reading from the last "(COM" keeps a "COM" inside a device's own name from
/// misleading it. Empty when the entry has no such ending; the digits are not checked.
std::string_view ComEndingOfEntry(std::string_view entry);

/// The port number at the end of a port-list entry "... (COMn)"; 0 when it has none.
int ComNumberFromEntry(std::string_view entry);

/// The port name of a port-list entry: "COMn" from its "(COMn)" ending; the whole text when it
/// has no such ending (a device path, say).
std::string PortNameFromEntry(const std::string& entry);
