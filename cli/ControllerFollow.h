#pragma once

// Following one controller across its mode switches: its update mode and its normal mode are two
// USB identities under two COM numbers, and where it hangs (its USB location) is what stays.
// These waits only look at the port watch's listings: no port is opened, nothing printed, no
// global touched, so that several controllers can be followed at once, each on a thread of its
// own over one shared watch.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli/PortChoice.h"
#include "serial/PortWatch.h"

/// What identifies one controller: its update-mode port as the catalogue listed it when the
/// run began, and the ports present then (the only way to tell a new port where no location is
/// known, as for a pseudo-terminal).
struct CControllerMark {
    CPortInfo updatePort;            ///< as listed; only device and COM number when not listed
    std::vector<CPortInfo> present;  ///< the ports present when it was marked
    bool bListed = false;            ///< the catalogue lists the update-mode port

    /// Where the controller hangs; empty when that is not known.
    const std::string& Location() const { return updatePort.strLocation; }
};

/// How a wait for a controller ended.
enum class EFollow {
    Found,      ///< the port waited for is there
    TimedOut,   ///< the deadline passed first
    Cancelled,  ///< the stop request came first
    Ambiguous,  ///< without a location, more than one new port could be the controller
};

/// Marks the controller whose update-mode port is `port` among `present` (a watch's Ports()):
/// the listed port with the same device (`resolvedDevice`, links followed, when the catalogue
/// found one) or, without a device, the same COM number.
CControllerMark MarkController(const std::vector<CPortInfo>& present, const CChosenPort& port,
                               const std::string& resolvedDevice);

/// True when `a` and `b` are the same controller in the same mode: the same location and USB
/// identity (vendor, product, serial number, interface); without a location, the same device
/// and COM number.
bool IsSameController(const CPortInfo& a, const CPortInfo& b);

/// The port a phase runs on, for a listed port: its device, and its COM number for the log.
CChosenPort ChosenPortOf(const CPortInfo& port);

/// Waits until the controller's update-mode port has gone and its normal-mode port has come:
/// the port at the same location, whatever its identity; without a location, the one port not
/// present at the mark that carries the update-mode port's description (`candidates` then
/// names them all when there were several: Ambiguous). `cancel` may be empty.
EFollow WaitForModeSwitch(CPortWatch& watch, const CControllerMark& mark,
                          CPortWatch::Clock::time_point deadline,
                          const std::function<bool()>& cancel, CPortInfo& normalPort,
                          std::vector<CPortInfo>* candidates = nullptr);

/// Waits until the controller is back in update mode after its port went away (a pulled
/// cable): the same controller as the mark's port (IsSameController), listed afresh.
EFollow WaitForUpdateModeReturn(CPortWatch& watch, const CControllerMark& mark,
                                CPortWatch::Clock::time_point deadline,
                                const std::function<bool()>& cancel, CPortInfo& port);

/// Waits until `port` (one of the controller's ports) is listed again, as after its reset;
/// `now` is the listing found (its device may have changed).
EFollow WaitForPortBack(CPortWatch& watch, const CPortInfo& port,
                        CPortWatch::Clock::time_point deadline, const std::function<bool()>& cancel,
                        CPortInfo& now);
