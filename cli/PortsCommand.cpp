/*
 * Lists the serial ports as an aligned table or, with --json, as an array for scripts. RunPorts
 * takes numbered and unnumbered ports from the catalogue, puts them in one vector and hands that
 * to one of the two printers. Both treat a COM number of 0 or less as "no number". Problems found
 * while listing don't stop the output: they are printed after it and decide the exit status.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/ToolOutput.h"
#include "serial/PortCatalogue.h"

namespace {

// Ties the table entry below to the options.Has() query in RunPorts.
enum EPortsOption { kJson };

constexpr COptionSpec kPortsOptions[] = {
    {kJson, "--json", nullptr, nullptr, nullptr, "a JSON array for scripts"},
};

/// The help after the options.
constexpr const char* kPortsMoreHelp =
    "\n"
    "Control bytes in device strings and registry lines are shown as \\xNN (JSON: \\u00NN).\n"
    "\n"
    "Exit status: 0 listed; 1 some port has no number or the COM registry is damaged\n"
    "(what can be listed still is); 2 bad usage; 22 the list could not be written (a full\n"
    "disk, a closed pipe).\n";

const CCommandSpec kPortsCommand{
    "ports",
    kPortsOptions,
    EOperands::None,
    nullptr,
    nullptr,
    "Lists the serial ports with their COM numbers; any command that takes COMn also\n"
    "takes the device path. Ports seen for the first time get the lowest free number.\n",
    nullptr,
    kPortsMoreHelp,
};

/// Length as shown in a terminal: UTF-8 continuation bytes take no column.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (char c : text) {
        // Continuation bytes have the form 10xxxxxx. A two-byte "é" (C3 A9) counts once: C3 masks
        // to C0 and is counted, A9 masks to 80 and is skipped.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++columns;
        }
    }
    return columns;
}

// The vendor id alone decides whether there is an id to show. PrintJson gives both parts as
// separate fields, without the dash.
std::string UsbId(const CPortInfo& port) {
    return port.strVendorId.empty() ? "-" : port.strVendorId + ":" + port.strProductId;
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

void PrintTable(const std::vector<CPortInfo>& ports) {
    // Without this an empty list would print a bare heading row.
    if (ports.empty()) {
        std::puts("no serial ports found");
        return;
    }
    std::vector<std::vector<std::string>> rows = {
        {"PORT", "DEVICE", "USB ID", "SERIAL", "LOCATION", "LIST ENTRY"}};
    for (const CPortInfo& port : ports) {
        // Every text but the number comes from the device or the registry: shown escaped.
        rows.push_back({port.nCom > 0 ? "COM" + std::to_string(port.nCom) : "-",
                        TerminalText(port.strDevice), TerminalText(UsbId(port)),
                        TerminalText(OrDash(port.strSerial)),
                        TerminalText(OrDash(port.strLocation)),
                        // What the port lists show; a port without a number has no entry.
                        TerminalText(port.nCom > 0 ? port.EntryText() : port.strDescription)});
    }
    // Widths are measured over all rows, the heading included, before anything is printed. They
    // count the escaped text, because that is what takes up the columns.
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], Columns(row[c]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                // Pads to the column's width plus a gap of two. In a column five wide, "COM5" gets
                // 5 - 4 + 2 = 3 spaces and "COM12" gets 2. The last column gets none, so lines
                // carry no padding at their end.
                line.append(widths[c] - Columns(row[c]) + 2, ' ');
            }
        }
        std::puts(line.c_str());
    }
}

// Keeps stdout valid JSON in every case: an empty list gives "[]", and text values go through
// JsonString instead of the terminal escaping of the table.
void PrintJson(const std::vector<CPortInfo>& ports) {
    std::string out = "[";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const CPortInfo& port = ports[i];
        // Without a number, "com", "name" and "entry" are null rather than missing, so each object
        // has the same keys.
        const bool numbered = port.nCom > 0;
        // The separator goes before each object, so no comma can follow the last one.
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"com\": " + (numbered ? std::to_string(port.nCom) : std::string("null"));
        out += ", \"name\": " +
               (numbered ? JsonString("COM" + std::to_string(port.nCom)) : std::string("null"));
        out += ", \"device\": " + JsonString(port.strDevice);
        out += ", \"description\": " + JsonString(port.strDescription);
        out += ", \"entry\": " + (numbered ? JsonString(port.EntryText()) : std::string("null"));
        out += ", \"kernel_name\": " + JsonString(port.strKernelName);
        out += ", \"vendor_id\": " + JsonString(port.strVendorId);
        out += ", \"product_id\": " + JsonString(port.strProductId);
        out += ", \"serial\": " + JsonString(port.strSerial);
        out += ", \"interface\": " + JsonString(port.strInterface);
        out += ", \"location\": " + JsonString(port.strLocation);
        out += ", \"manufacturer\": " + JsonString(port.strManufacturer);
        out += std::string(", \"manual\": ") + (port.bManual ? "true" : "false") + "}";
    }
    out += ports.empty() ? "]\n" : "\n]\n";
    std::fputs(out.c_str(), stdout);
}

}  // namespace

int RunPorts(int argc, char** argv) {
    CScannedOptions options;
    if (int status = 0; !ScanCommandLine(kPortsCommand, argc, argv, options, status)) {
        return status;
    }
    std::string error;
    std::vector<CPortInfo> unnumbered;
    std::vector<CPortInfo> ports = SystemPortCatalogue()->ListPorts(&error, &unnumbered);
    // In COM-number order, as people look a port up; ports without a number are still shown,
    // after the others, so nothing present is hidden.
    SortByComNumber(ports);
    // Appended only after the sort, which would otherwise place them by a number they don't have.
    ports.insert(ports.end(), unnumbered.begin(), unnumbered.end());
    if (options.Has(kJson)) {
        PrintJson(ports);
    } else {
        PrintTable(ports);
    }
    // Asked before the problem lines are printed, and for both formats.
    const bool written = OutputWritten("corvanel ports");
    // A listing problem takes precedence: the status is 1 even when the output could not be
    // written either.
    if (!error.empty()) {
        PrintProblemLines("corvanel ports", error);
        return 1;
    }
    return written ? 0 : kExitOutput;
}
