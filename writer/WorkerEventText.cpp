#include "writer/WorkerEventText.h"

#include "app/StringTable.h"

std::string WorkerEventText(const CWorkerEvent& event, const std::string& portName) {
    const auto id = static_cast<unsigned>(event.wParam);
    switch (event.nMessage) {
        case WM_CMD_ERROR:
        case WM_CMD_INFO: {
            const char* text = LoadText(id);
            return text != nullptr ? text : std::string();
        }
        case WM_CMD_COMERROR: {
            if (event.lParam != 0 || portName.empty()) {
                return FormatText(id, static_cast<int>(event.lParam));
            }
            // "COM0" names no port at all: the port's own name stands in its place.
            const char* text = LoadText(id);
            std::string line = text != nullptr ? text : "";
            const std::size_t at = line.find("COM%d");
            return at == std::string::npos ? FormatText(id, 0) : line.replace(at, 5, portName);
        }
        default:
            return {};
    }
}
