#include "sim/SimOperator.h"

#include <algorithm>
#include <utility>

CSimOperator::CSimOperator(COperatorSetup setup) : m_setup(std::move(setup)) {}

void CSimOperator::Quiet(SimTime now, std::chrono::milliseconds time) {
    m_leaveAt = now + time;
}

void CSimOperator::PortAppeared(ESimMode mode, SimTime now) {
    if (m_arriveAt != SimTime::max()) {
        return;  // unplugged: nothing of this unit shows up any more
    }
    if (m_bDone) {
        Quiet(now, m_setup.leaveAfter);  // back from its reset: the version may be read back
    } else if (mode == ESimMode::Normal && !m_bWritten && !m_bEntered) {
        m_enterAt = now + m_setup.enterUpdateAfter;
    } else if (mode == ESimMode::Normal && m_bWritten) {
        Quiet(now, m_setup.giveUpAfter);  // written: the registration is due
    }
}

void CSimOperator::Answered(const CSimReply& reply, SimTime now, const std::string& version) {
    if (m_arriveAt != SimTime::max()) {
        return;
    }
    const ESimItem item = reply.m_eItem;
    if (IsFrameItem(item)) {
        if (reply.m_bEndAcknowledged) {
            // The restart into normal mode is the simulator's own restart after a write.
            m_bWritten = true;
            m_bVersionSet = false;
            m_leaveAt = SimTime::max();
        } else if (!m_bWritten) {
            Quiet(now, m_setup.giveUpAfter);
        }
        return;
    }
    if (item == ESimItem::Other) {
        return;  // an unknown command tells nothing
    }
    if (item == ESimItem::FwSet && m_bWritten) {
        m_bVersionSet = true;
    }
    if (item == ESimItem::Reset && (m_bDone || m_bVersionSet)) {
        // The port goes with the reset; the quiet time counts from its return, when the
        // version may be read back.
        m_bDone = true;
        m_leaveAt = SimTime::max();
        return;
    }
    // A unit asked for its version before it was put into update mode shows as current on
    // the display when it has the current one; after its write, a registration finds nothing
    // to register then.
    if (item == ESimItem::FwRead && version == m_setup.strCurrentVersion &&
        (m_bWritten || !m_bEntered)) {
        m_bDone = true;
        m_enterAt = SimTime::max();
    }
    if (m_bDone) {
        Quiet(now, m_setup.leaveAfter);
    } else if (m_bWritten) {
        Quiet(now, m_setup.giveUpAfter);
    }
}

SimTime CSimOperator::NextDue() const {
    return std::min({m_enterAt, m_leaveAt, m_arriveAt});
}

CSimOperator::EAction CSimOperator::Take(SimTime now) {
    if (m_arriveAt <= now) {
        const unsigned units = m_nUnits + 1;
        const COperatorSetup setup = m_setup;
        *this = CSimOperator(setup);
        m_nUnits = units;
        return EAction::Arrive;
    }
    if (m_enterAt <= now) {
        m_enterAt = SimTime::max();
        m_bEntered = true;
        return EAction::EnterUpdate;
    }
    if (m_leaveAt <= now) {
        m_enterAt = SimTime::max();
        m_leaveAt = SimTime::max();
        m_arriveAt = now + m_setup.arriveAfter;
        return EAction::Leave;
    }
    return EAction::None;
}
