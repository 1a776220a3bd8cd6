#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The words of the registry's lines (format in ComRegistryLinux.cpp): splitting, quoting and
// the checks of the fields that are not free text.

/// Splits a line into blank-separated words; a word in double quotes may hold blanks and the
/// escapes \\ \" \xHH. False with the reason on a broken quote or escape.
bool SplitRegistryWords(const std::string& line, std::vector<std::string>& words, std::string& why);

/// `text` as a quoted word that SplitRegistryWords reads back as `text`.
std::string QuoteRegistryWord(const std::string& text);

/// "COM12" in any case: 12; 0 when the word is not a COM name the registry may give.
int RegistryComNumber(const std::string& word);

/// True for a USB vendor or product id of four hex digits; lowers them in place.
bool IsUsbIdWord(std::string& word);

/// True for an interface: "00" (hex), or "00.1" for a port within it.
bool IsInterfaceWord(const std::string& word);

/// True for decimal digits only, at most `maxDigits` of them.
bool IsDecimalWord(const std::string& word, std::size_t maxDigits);
