#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Result.h"
#include "app/RunRecord.h"
#include "writer/WorkerEvents.h"

class CCommandThread;
class INormalLink;
class IPortCatalogue;

/// What the dialog takes from the world around it: the settings file, the present ports, the
/// clock and the write's worker. The defaults are the real ones; tests put fakes here.
struct CDialogEnvironment {
    /// The settings file that remembers the last port.
    std::filesystem::path pathSettings;
    /// Reads the port number kept in a settings file (0 when none). May throw std::bad_alloc,
    /// which the opening reports as a failed setup of the target description.
    std::function<int(const std::filesystem::path&)> fnReadComPort;
    /// The block limit a settings file asks writes to pack contiguous data to (Pack=1: 57,
    /// Pack=N: N), 0 for none; read at each write's start. Unset: never.
    std::function<std::size_t(const std::filesystem::path&)> fnReadPack;
    /// Stores the port number; fails when it cannot.
    std::function<CStatus(const std::filesystem::path&, int)> fnWriteComPort;
    /// The present ports as list entries "<description> (COMn)", in enumeration order; a
    /// problem met on the way goes to `*problem` (the entries found are still given).
    std::function<std::vector<std::string>(std::string* problem)> fnListPorts;
    /// The folder the firmware file is looked for in; empty when it cannot be had.
    std::function<std::string()> fnCurrentDirectory;
    /// A monotonic clock: the elapsed write time must not follow changes of the wall clock.
    std::function<std::chrono::steady_clock::time_point()> fnNow;
    /// A new worker that posts to `sink`.
    std::function<std::unique_ptr<CCommandThread>(IWorkerEventSink& sink)> fnMakeWorker;
    /// A closed port for the version registration's normal-mode dialogue.
    std::function<std::unique_ptr<INormalLink>()> fnMakeNormalLink;
    /// Appends a run's record; fails when it cannot (the run is not affected).
    std::function<CStatus(const CRunRecord& record)> fnRecordRun;
    /// Starts a worker; fails, with the system's error number, when it cannot.
    std::function<CStatus(CCommandThread& worker)> fnStartWorker;

    /// The real world: the per-user settings file, the system's port catalogue, the process's
    /// working folder, the steady clock and the real port and image reader.
    static CDialogEnvironment Default();

    /// A port lister over `catalogue`: the entries of the ports it lists.
    static std::function<std::vector<std::string>(std::string*)> PortLister(
        std::shared_ptr<IPortCatalogue> catalogue);
};
