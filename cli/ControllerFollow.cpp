/*
 * Follows one controller through its port changes by testing the listings of a port watch with
 * small predicates. MarkController takes a snapshot first; the waits then compare later listings
 * with that mark or with a given port, and turn the watch's outcome into an EFollow. The three
 * waits poll before they wait, so they judge by a listing made after the call. Where a USB
 * location is known the match rests on it; otherwise device, COM number and description have to
 * do.
 */
#include "cli/ControllerFollow.h"

#include <algorithm>

namespace {

// Ambiguous cannot come from here: the watch stops at one matching port, and WaitForModeSwitch
// counts the others itself.
EFollow FollowOf(EWatchWait wait) {
    switch (wait) {
        case EWatchWait::Found:
            return EFollow::Found;
        case EWatchWait::TimedOut:
            return EFollow::TimedOut;
        case EWatchWait::Cancelled:
            break;
    }
    return EFollow::Cancelled;
}

// Empty fields compare as equal, so two like devices without serial numbers pass as the same. That
// is why IsSameController asks for the same location as well.
bool SameIdentity(const CPortInfo& a, const CPortInfo& b) {
    return a.strVendorId == b.strVendorId && a.strProductId == b.strProductId &&
           a.strSerial == b.strSerial && a.strInterface == b.strInterface;
}

// Device and COM number must both match one old entry: a known device name that returns under
// another COM number counts as new.
bool WasPresent(const CControllerMark& mark, const CPortInfo& port) {
    return std::any_of(mark.present.begin(), mark.present.end(), [&port](const CPortInfo& old) {
        return old.strDevice == port.strDevice && old.nCom == port.nCom;
    });
}

/// Without a location: a port that was not there at the mark and carries the description of
/// the controller's ports.
bool IsNewControllerPort(const CControllerMark& mark, const std::string& description,
                         const CPortInfo& port) {
    return port.strDescription == description && !WasPresent(mark, port);
}

}  // namespace

CControllerMark MarkController(const std::vector<CPortInfo>& present, const CChosenPort& port,
                               const std::string& resolvedDevice) {
    CControllerMark mark;
    mark.present = present;
    const std::string& device = resolvedDevice.empty() ? port.strDevice : resolvedDevice;
    for (const CPortInfo& listed : present) {
        // With a device known, COM numbers are not compared. Without one, COM number 0 matches
        // nothing, or a listed port that has no number would be taken for the controller.
        const bool same = !device.empty()
                              ? listed.strDevice == device || listed.strDevice == port.strDevice
                              : port.nCom != 0 && listed.nCom == port.nCom;
        if (same) {
            mark.updatePort = listed;
            mark.bListed = true;
            return mark;
        }
    }
    // Not listed: the mark keeps the little that is known and has no location, so
    // WaitForModeSwitch will go by new ports.
    mark.updatePort.nCom = port.nCom;
    mark.updatePort.strDevice = device;
    return mark;
}

bool IsSameController(const CPortInfo& a, const CPortInfo& b) {
    // One known location is enough to come here, so a port with a location never equals one
    // without. The identity is compared too, because the other mode appears at the same location.
    if (!a.strLocation.empty() || !b.strLocation.empty()) {
        return a.strLocation == b.strLocation && SameIdentity(a, b);
    }
    return a.strDevice == b.strDevice && a.nCom == b.nCom;
}

CChosenPort ChosenPortOf(const CPortInfo& port) {
    return {port.strDevice, port.nCom, port.strDevice};
}

EFollow WaitForModeSwitch(CPortWatch& watch, const CControllerMark& mark,
                          CPortWatch::Clock::time_point deadline,
                          const std::function<bool()>& cancel, CPortInfo& normalPort,
                          std::vector<CPortInfo>* candidates) {
    // A listing of now, not of up to an interval ago: the write has only just ended.
    watch.Poll();
    // The old port has to go first: the test by location below ignores the identity, so the
    // update-mode port itself would satisfy it. Both waits share one deadline, so time spent here
    // is taken from the next one.
    if (const EWatchWait gone = watch.WaitForVanish(mark.updatePort, deadline, cancel);
        gone != EWatchWait::Found) {
        return FollowOf(gone);
    }
    if (!mark.Location().empty()) {
        const std::string location = mark.Location();
        return FollowOf(watch.WaitForPort(
            [&location](const CPortInfo& port) { return port.strLocation == location; }, deadline,
            cancel, normalPort));
    }
    const std::string description = mark.updatePort.strDescription.empty()
                                        ? std::string(kControllerDescription)
                                        : mark.updatePort.strDescription;
    // The same test ends the wait and picks the candidates below, so the two cannot disagree about
    // what a new port is.
    const auto isNew = [&](const CPortInfo& port) {
        return IsNewControllerPort(mark, description, port);
    };
    const EWatchWait found = watch.WaitForPort(isNew, deadline, cancel, normalPort);
    if (found != EWatchWait::Found) {
        return FollowOf(found);
    }
    // The wait hands back one port, but a second may have appeared in the same listing. With two
    // matches the answer is Ambiguous, whatever normalPort holds.
    std::vector<CPortInfo> all;
    for (const CPortInfo& port : watch.Ports()) {
        if (isNew(port)) {
            all.push_back(port);
        }
    }
    // Taken before the list is moved out, after which its size can no longer be relied on.
    const bool ambiguous = all.size() > 1;
    if (candidates != nullptr) {
        *candidates = std::move(all);
    }
    return ambiguous ? EFollow::Ambiguous : EFollow::Found;
}

EFollow WaitForUpdateModeReturn(CPortWatch& watch, const CControllerMark& mark,
                                CPortWatch::Clock::time_point deadline,
                                const std::function<bool()>& cancel, CPortInfo& port) {
    // The port was seen failing just now: only a listing made after that tells whether it is
    // back, never one from before the cable was pulled.
    watch.Poll();
    const CPortInfo& was = mark.updatePort;
    return FollowOf(
        watch.WaitForPort([&was](const CPortInfo& listed) { return IsSameController(listed, was); },
                          deadline, cancel, port));
}

// With a location the port may return under another device, say /dev/ttyACM1 after /dev/ttyACM0,
// and still match; without one, device and COM number must be as before.
EFollow WaitForPortBack(CPortWatch& watch, const CPortInfo& port,
                        CPortWatch::Clock::time_point deadline, const std::function<bool()>& cancel,
                        CPortInfo& now) {
    watch.Poll();
    return FollowOf(watch.WaitForPort(
        [&port](const CPortInfo& listed) { return IsSameController(listed, port); }, deadline,
        cancel, now));
}
