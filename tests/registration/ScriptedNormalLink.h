#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/NormalModeLink.h"

namespace corvanel::test {

/// A controller in normal mode on a scripted link with its own clock: each expected command
/// gets its reply (or none) a given time after it was sent. The clock moves only when the test
/// says so (Advance), as the run's waits are handed to it.
class CScriptedNormalLink : public INormalLink {
  public:
    struct CExchange {
        std::string strCommand;               ///< what the run must send
        std::optional<std::string> reply;     ///< none: the controller stays silent
        std::chrono::milliseconds delay{50};  ///< from the command to its reply
    };

    /// The expected commands in order; `openFails`: Open() fails.
    explicit CScriptedNormalLink(std::vector<CExchange> script, bool openFails = false)
        : m_script(std::move(script)), m_bOpenFails(openFails) {}

    /// Bytes that reach the input queue at `at` on the link's clock, unasked.
    void Inject(std::string bytes, std::chrono::milliseconds at) {
        m_pending.push_back({at, std::move(bytes)});
    }
    /// Moves the clock on; replies fall due as their time comes.
    void Advance(std::chrono::milliseconds span) { m_now += span; }

    int Open(const std::string& portName) override;
    int BytesWaiting() override;
    int ReadExactly(std::uint8_t* buffer, int length) override;
    int Write(const std::uint8_t* bytes, int length) override;
    void Close() override {
        m_bOpen = false;
        ++m_nCloses;
    }

    std::vector<std::string> strSent;  ///< commands as sent, in order
    std::string strOpened;             ///< the port name given to Open
    bool m_bOpen = false;
    int m_nCloses = 0;

  private:
    struct CPending {
        std::chrono::milliseconds due;
        std::string strBytes;
    };
    void Deliver();

    std::vector<CExchange> m_script;
    std::size_t m_nNext = 0;
    bool m_bOpenFails;
    std::chrono::milliseconds m_now{0};
    std::vector<CPending> m_pending;
    std::string m_strQueue;
};

}  // namespace corvanel::test
