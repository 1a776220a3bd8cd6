#include "tests/sim/TestSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace corvanel::test {

std::unique_ptr<CSimulator> StartTestSim(const CTestSimSetup& setup) {
    CSimConfig config;
    config.m_startMode = setup.eMode;
    config.m_portDir = setup.portDir;
    config.m_portAway = std::chrono::milliseconds(100);
    config.m_pRegistry = setup.pRegistry;
    config.m_onTrace = setup.fnOnTrace;
    config.m_restartAfter = setup.restartAfter;
    config.m_strUsbLocation = setup.strLocation;
    std::string error;
    if (!ParseLinkSetup(setup.strLink, config.m_link, &error)) {
        ADD_FAILURE() << setup.strLink << ": " << error;
        return nullptr;
    }
    for (const std::string& rule : setup.faults) {
        if (!config.AddFault(rule, &error)) {
            ADD_FAILURE() << rule << ": " << error;
            return nullptr;
        }
    }
    auto sim = std::make_unique<CSimulator>(config);
    if (!sim->Start(&error)) {
        ADD_FAILURE() << "the simulator did not start: " << error;
        return nullptr;
    }
    return sim;
}

int CountTrace(const CSimulator& sim, const std::string& prefix) {
    const std::vector<std::string> trace = sim.Trace();
    return static_cast<int>(std::count_if(trace.begin(), trace.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0;
    }));
}

}  // namespace corvanel::test
