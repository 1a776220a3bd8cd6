#include "registration/VersionRegistration.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "serial/ComName.h"
#include "serial/NormalModeLink.h"
#include "serial/PortCatalogue.h"
#include "serial/PortIdentity.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kReplyWait{200};
constexpr milliseconds kResetWait{4500};

constexpr const char* kStartLine = "バージョン登録変更開始...\r\n";
constexpr const char* kNoPortLine =
    "ERR : バージョン登録変更エラー　接続先が設定されていません。\r\n";
constexpr const char* kNoCommunicationLine =
    "ERR : バージョン登録変更エラー　通信が開始できませんでした。\r\n";
constexpr const char* kNotNeededLine = "ファームウェアバージョンの変更は必要ありません。\r\n";
constexpr const char* kRegisteredLines =
    "ファームウェアバージョンの変更が正常に終了しました。\r\nコントローラをリセットします。\r\n";
constexpr const char* kFailedLines =
    "ファームウェアバージョンの変更が失敗しました。\r\nコントローラをリセットします。\r\n";
constexpr const char* kResettingLine = "リセット中...\r\n";
constexpr const char* kResetLine = "コントローラをリセットしました。\r\n";
// Not among the window's texts: a stop request (a signal to the tool) ends a run.
constexpr const char* kCancelledLine = "バージョン登録変更をキャンセルしました。\r\n";

}  // namespace

CVersionRegistration::CVersionRegistration(INormalLink& link,
                                           std::function<void(const std::string&)> fnLog)
    : m_link(link), m_fnLog(std::move(fnLog)) {}

void CVersionRegistration::Announce() {
    m_fnLog(kStartLine);
}

void CVersionRegistration::FailNoPort() {
    Log(kNoPortLine);
    m_eState = EState::Ended;
    m_eResult = ERegistrationResult::NoPort;
}

void CVersionRegistration::Log(const char* text) {
    // The verdict is the first line of the text that gives it.
    const std::string line(text);
    m_strResultText = line.substr(0, line.find("\r\n"));
    m_fnLog(text);
}

CVersionRegistration::CStep CVersionRegistration::Start(const std::string& portName) {
    m_strVersionRead.clear();
    m_bVersionWritten = false;
    m_strResultText.clear();
    if (m_bCancel) {
        Log(kCancelledLine);
        m_eState = EState::Ended;
        m_eResult = ERegistrationResult::Cancelled;
        return {true, milliseconds(0)};
    }
    if (m_link.Open(portName) != 0) {
        Log(kNoCommunicationLine);
        m_eState = EState::Ended;
        m_eResult = ERegistrationResult::OpenFailed;
        return {true, milliseconds(0)};
    }
    return Send("MODE?\r\n", kReplyWait, EState::ModeAsked);
}

CVersionRegistration::CStep CVersionRegistration::Next() {
    // Once the reset is out, nothing is left to stop; after the version write the reply is
    // looked at first (below).
    const bool waitingForReply = m_eState == EState::ModeAsked || m_eState == EState::VersionAsked;
    if (m_bCancel && waitingForReply) {
        return EndCancelled();
    }
    switch (m_eState) {
        case EState::ModeAsked:
            // Any answer at all will do: it only shows that the controller is listening.
            if (ReadReply().empty()) {
                Log(kNoCommunicationLine);
                return End(ERegistrationResult::NoAnswer);
            }
            return Send("FV_FR:\r\n", kReplyWait, EState::VersionAsked);
        case EState::VersionAsked: {
            const std::string reply = ReadReply();
            const std::size_t lineEnd = reply.find("\r\n");
            m_strVersionRead =
                lineEnd == std::string::npos ? std::string() : reply.substr(0, lineEnd);
            if (m_strVersionRead == kTargetVersion) {
                Log(kNotNeededLine);
                return End(ERegistrationResult::AlreadyCurrent);
            }
            m_bVersionWritten = true;
            return Send(std::string("FV_FS:") + kTargetVersion + "\r\n", kReplyWait,
                        EState::VersionWritten);
        }
        case EState::VersionWritten: {
            // Only this command's own reply confirms it: an unanswered write is a failure.
            const std::string reply = ReadReply();
            const bool confirmed = reply.compare(0, 6, kTargetVersion) == 0;
            // A confirmed version is registered, whatever was asked meanwhile: nothing is left
            // to stop but the reset, which goes out as after every version write.
            if (m_bCancel && !confirmed) {
                return EndCancelled();
            }
            Log(confirmed ? kRegisteredLines : kFailedLines);
            m_eResult =
                confirmed ? ERegistrationResult::Registered : ERegistrationResult::NotConfirmed;
            m_fnLog(kResettingLine);
            // The reset goes out either way: the controller takes a new version only then.
            return Send("RESET:\r\n", kResetWait, EState::ResetSent);
        }
        case EState::ResetSent:
            m_fnLog(kResetLine);
            return End(m_eResult);
        case EState::Idle:
        case EState::Ended:
            break;
    }
    return {true, milliseconds(0)};
}

CVersionRegistration::CStep CVersionRegistration::Send(const std::string& command,
                                                       milliseconds wait, EState next) {
    // A reply is judged once: what came late for an earlier command is not this one's.
    DiscardWaiting();
    // A failed send shows as a missing reply.
    m_link.Write(reinterpret_cast<const std::uint8_t*>(command.data()),
                 static_cast<int>(command.size()));
    m_eState = next;
    return {false, wait};
}

std::string CVersionRegistration::ReadReply() {
    const int waiting = m_link.BytesWaiting();
    if (waiting <= 0) {
        return {};
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(waiting));
    const int read = m_link.ReadExactly(buffer.data(), waiting);
    if (read <= 0) {
        return {};
    }
    return std::string(buffer.begin(), buffer.begin() + read);
}

void CVersionRegistration::DiscardWaiting() {
    // Bounded: a controller that keeps talking cannot hold the run here.
    for (int round = 0; round < 16 && !ReadReply().empty(); ++round) {
    }
}

CVersionRegistration::CStep CVersionRegistration::EndCancelled() {
    Log(kCancelledLine);
    m_eResult = ERegistrationResult::Cancelled;
    if (m_eState != EState::VersionWritten) {
        return End(ERegistrationResult::Cancelled);
    }
    // The version write went out, and the controller takes a new version only with its reset:
    // the reset follows, as after every version write.
    m_fnLog(kResettingLine);
    return Send("RESET:\r\n", kResetWait, EState::ResetSent);
}

CVersionRegistration::CStep CVersionRegistration::End(ERegistrationResult result) {
    m_link.Close();
    m_eState = EState::Ended;
    m_eResult = result;
    return {true, milliseconds(0)};
}

ERegistrationResult RunRegistration(CVersionRegistration& run, const std::string& portName,
                                    const std::function<void(milliseconds)>& fnSleep) {
    run.Announce();
    if (portName.empty() && !run.CancelRequested()) {
        run.FailNoPort();
        return run.Result();
    }
    for (CVersionRegistration::CStep step = run.Start(portName); !step.bDone; step = run.Next()) {
        fnSleep(step.wait);
    }
    return run.Result();
}

int RegistrationExitStatus(ERegistrationResult result) {
    switch (result) {
        case ERegistrationResult::Registered:
        case ERegistrationResult::AlreadyCurrent:
            return 0;
        case ERegistrationResult::NotConfirmed:
            return 1;
        case ERegistrationResult::Cancelled:
            return 12;
        case ERegistrationResult::OpenFailed:
        case ERegistrationResult::NoAnswer:
            return 20;
        case ERegistrationResult::NoPort:
        case ERegistrationResult::Running:
            break;
    }
    return 2;
}

CRunRecord DescribeRegistration(const CVersionRegistration& run, const std::string& portName,
                                const std::string& program, std::int64_t elapsedMs) {
    CRunRecord record;
    record.time = std::chrono::system_clock::now();
    record.strProgram = program;
    record.strOperation = "register";
    const bool path = IsDevicePath(portName);
    record.port = IdentifyPort(path ? 0 : ComNumberFromName(portName), path ? portName : "");
    record.strVersionRead = run.VersionRead();
    record.strVersionWritten = run.VersionWritten() ? kTargetVersion : "";
    record.nResult = RegistrationExitStatus(run.Result());
    record.strResultText = run.ResultText();
    record.nElapsedMs = elapsedMs;
    return record;
}
