#include "sim/SimOptions.h"

std::vector<CSimConfig> ControllerConfigs(const CSimOptions& options, long pid) {
    const unsigned n = options.m_nControllers;
    const CSimConfig& base = options.m_config;
    std::vector<CSimConfig> configs;
    // One controller without the operator is the simulator as it always was.
    const bool plain = n == 1 && !base.m_operator;
    const std::string location =
        base.m_strUsbLocation.empty() ? "sim-" + std::to_string(pid) : base.m_strUsbLocation;
    const std::string serial =
        base.m_strUsbSerial.empty() ? "SIM" + std::to_string(pid) : base.m_strUsbSerial;
    for (unsigned k = 1; k <= n; ++k) {
        CSimConfig config = base;
        const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(k);
        if (!plain) {
            // A single controller keeps a location given to it; without one it has its own.
            config.m_strUsbLocation = n == 1 && !base.m_strUsbLocation.empty()
                                          ? base.m_strUsbLocation
                                          : location + suffix;
            config.m_strUsbSerial = serial + suffix;
        }
        if (!base.m_portDir.empty() && n > 1) {
            config.m_portDir = base.m_portDir / std::to_string(k);
        }
        if (const auto found = options.m_controllerFaults.find(k);
            found != options.m_controllerFaults.end()) {
            config.m_faults.insert(config.m_faults.end(), found->second.begin(),
                                   found->second.end());
        }
        if (const auto found = options.m_controllerVersions.find(k);
            found != options.m_controllerVersions.end()) {
            config.m_strVersion = found->second;
        }
        configs.push_back(std::move(config));
    }
    return configs;
}
