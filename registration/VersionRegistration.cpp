#include "registration/VersionRegistration.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "serial/NormalModeLink.h"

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

}  // namespace

std::string PortNameFromEntry(const std::string& entry) {
    const std::size_t open = entry.rfind("(COM");
    if (open == std::string::npos || entry.back() != ')') {
        return entry;
    }
    return entry.substr(open + 1, entry.size() - open - 2);
}

CVersionRegistration::CVersionRegistration(INormalLink& link,
                                           std::function<void(const std::string&)> fnLog)
    : m_link(link), m_fnLog(std::move(fnLog)) {}

void CVersionRegistration::Announce() {
    m_fnLog(kStartLine);
}

void CVersionRegistration::FailNoPort() {
    m_fnLog(kNoPortLine);
    m_eState = EState::Ended;
    m_eResult = ERegistrationResult::NoPort;
}

CVersionRegistration::CStep CVersionRegistration::Start(const std::string& portName) {
    m_strVersionRead.clear();
    if (m_link.Open(portName) != 0) {
        m_fnLog(kNoCommunicationLine);
        m_eState = EState::Ended;
        m_eResult = ERegistrationResult::OpenFailed;
        return {true, milliseconds(0)};
    }
    return Send("MODE?\r\n", kReplyWait, EState::ModeAsked);
}

CVersionRegistration::CStep CVersionRegistration::Next() {
    switch (m_eState) {
        case EState::ModeAsked:
            // Any answer at all will do: it only shows that the controller is listening.
            if (ReadReply().empty()) {
                m_fnLog(kNoCommunicationLine);
                return End(ERegistrationResult::NoAnswer);
            }
            return Send("FV_FR:\r\n", kReplyWait, EState::VersionAsked);
        case EState::VersionAsked: {
            const std::string reply = ReadReply();
            const std::size_t lineEnd = reply.find("\r\n");
            m_strVersionRead =
                lineEnd == std::string::npos ? std::string() : reply.substr(0, lineEnd);
            if (m_strVersionRead == kTargetVersion) {
                m_fnLog(kNotNeededLine);
                return End(ERegistrationResult::AlreadyCurrent);
            }
            return Send(std::string("FV_FS:") + kTargetVersion + "\r\n", kReplyWait,
                        EState::VersionWritten);
        }
        case EState::VersionWritten: {
            // Only this command's own reply confirms it: an unanswered write is a failure.
            const std::string reply = ReadReply();
            const bool confirmed = reply.compare(0, 6, kTargetVersion) == 0;
            m_fnLog(confirmed ? kRegisteredLines : kFailedLines);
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

CVersionRegistration::CStep CVersionRegistration::End(ERegistrationResult result) {
    m_link.Close();
    m_eState = EState::Ended;
    m_eResult = result;
    return {true, milliseconds(0)};
}

ERegistrationResult RunRegistration(CVersionRegistration& run, const std::string& portName,
                                    const std::function<void(milliseconds)>& fnSleep) {
    run.Announce();
    if (portName.empty()) {
        run.FailNoPort();
        return run.Result();
    }
    for (CVersionRegistration::CStep step = run.Start(portName); !step.bDone; step = run.Next()) {
        fnSleep(step.wait);
    }
    return run.Result();
}
