#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/Simulator.h"

namespace corvanel::test {

/// How a test's simulator is set up.
struct CTestSimSetup {
    ESimMode eMode = ESimMode::Update;
    std::string strLink = "ideal";          ///< as --link takes it
    std::vector<std::string> faults;        ///< as --fault takes them
    std::filesystem::path portDir;          ///< the folder of its port links
    ISimPortRegistry* pRegistry = nullptr;  ///< where its ports are entered; none when null
    /// Each trace line as it is made, on the simulator's thread (to act at an exact step).
    std::function<void(const std::string&)> fnOnTrace{};
    /// Restart into normal mode this long after a write's end frame; none: only on Restart().
    std::optional<std::chrono::milliseconds> restartAfter{};
    std::string strLocation{};  ///< its USB location; empty: one of its own
};

/// A simulator running in this process, its port away only 100 ms on a restart or reset;
/// null, with the test failed, when it cannot be set up or started.
std::unique_ptr<CSimulator> StartTestSim(const CTestSimSetup& setup);

/// How many lines of the simulator's trace begin with `prefix` ("start#", "data#3" …).
int CountTrace(const CSimulator& sim, const std::string& prefix);

}  // namespace corvanel::test
