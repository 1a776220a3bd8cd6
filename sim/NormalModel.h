#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/FaultPlan.h"
#include "sim/SimTrace.h"
#include "sim/SimTypes.h"

/// The controller's normal mode as the updater uses it: text commands ended by CR LF.
///
/// - "MODE?" answers the operating mode ("LOCAL" unless told otherwise) and CR LF.
/// - "FV_FR:" answers the registered firmware version and CR LF.
/// - "FV_FS:<version>" registers the version and echoes it with CR LF. A version must be
///   1 to 16 printable ASCII characters; anything else is refused with the error reply and
///   the registered version stays.
/// - "RESET:" gets no reply; the controller restarts (its port goes away and comes back).
/// - Anything else, and a line longer than kMaxLine, is answered "ERROR" CR LF.
/// Faults change only what goes on the wire: a version is registered even when its reply
/// is lost or replaced.
class CNormalModel {
  public:
    static constexpr std::size_t kMaxLine = 128;
    static constexpr std::size_t kMaxVersion = 16;
    static constexpr const char* kErrorReply = "ERROR\r\n";

    /// Uses, but does not own, the faults and trace.
    CNormalModel(std::string version, std::string modeReply, CFaultPlan& faults, CSimTrace& trace);

    /// Takes received bytes; a reply for every command they complete is appended to
    /// `replies` ("RESET:" gives one too: no bytes, and a reset of the port).
    void Feed(const std::uint8_t* data, std::size_t length, std::vector<CSimReply>& replies);

    /// Drops a partly received line (the controller restarted).
    void Reset();

    /// The registered firmware version.
    const std::string& Version() const { return m_strVersion; }
    /// Registers `version` as another unit would come with it.
    void SetVersion(std::string version) { m_strVersion = std::move(version); }

  private:
    CSimReply HandleLine(const std::string& line, bool overlong);

    std::string m_strVersion;
    std::string m_strModeReply;
    CFaultPlan& m_faults;
    CSimTrace& m_trace;
    std::string m_strLine;
    bool m_bOverlong = false;
};
