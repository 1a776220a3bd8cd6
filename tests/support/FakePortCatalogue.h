#pragma once
// A port catalogue whose listing the test sets, and the controller's ports as a real system
// lists them: for tests of the port watch and of what follows a controller through it.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "serial/PortCatalogue.h"

/// Lists what the test last set; thread-safe, as the watch's thread lists it.
class CFakePortCatalogue : public IPortCatalogue {
  public:
    /// The ports with a COM number, the unnumbered ones, and what the listing reports as wrong.
    void Set(std::vector<CPortInfo> ports, std::vector<CPortInfo> unnumbered = {},
             std::string error = {}) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ports = std::move(ports);
        m_unnumbered = std::move(unnumbered);
        m_strError = std::move(error);
    }
    std::vector<CPortInfo> ListPorts(std::string* error,
                                     std::vector<CPortInfo>* unnumbered) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (error != nullptr) {
            *error = m_strError;
        }
        if (unnumbered != nullptr) {
            *unnumbered = m_unnumbered;
        }
        return m_ports;
    }
    CResult<std::string> ResolvePort(int) override { return std::string(); }
    bool FindDevice(const std::string&, CPortInfo&) override { return false; }

  private:
    std::mutex m_mutex;
    std::vector<CPortInfo> m_ports;
    std::vector<CPortInfo> m_unnumbered;
    std::string m_strError;
};

/// A controller's port on USB at `location`: update mode is product 0001, normal mode 0002
/// (the simulator's own ids).
inline CPortInfo ControllerPort(int com, const std::string& product, const std::string& location) {
    CPortInfo port;
    port.nCom = com;
    port.strDevice = "/dev/ttyACM" + std::to_string(com);
    port.strDescription = "Stage Controller Usb Cdc Port";
    port.strVendorId = "1209";
    port.strProductId = product;
    port.strInterface = "00";
    port.strLocation = location;
    return port;
}
