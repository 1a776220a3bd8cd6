#include "writer/WriteOutcome.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/PlatformFile.h"
#include "app/StringTable.h"
#include "serial/PortIdentity.h"
#include "writer/CommandThread.h"
#include "writer/Results.h"
#include "writer/WorkerEventText.h"

namespace {

constexpr int kExitPortOpen = 20;
constexpr int kExitFileOpen = 21;

// A log text as one line: without its line end and the blank some texts keep before it.
std::string OneLine(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

int WriteExitStatus(const CCommandThread& worker) {
    switch (worker.GetRunEnd()) {
        case ERunEnd::PortNotOpened:
            return kExitPortOpen;
        case ERunEnd::FileNotOpened:
            return kExitFileOpen;
        case ERunEnd::Finished:
            return -worker.GetResult();
        case ERunEnd::NotRun:
            break;
    }
    return 1;
}

std::string WriteResultText(const CCommandThread& worker) {
    switch (worker.GetRunEnd()) {
        case ERunEnd::PortNotOpened:
            // The line the log showed: a device path without a COM number names the device.
            return OneLine(
                WorkerEventText({WM_CMD_COMERROR, IDS_COM_CONNECT_FAILED, worker.m_nComPort},
                                worker.m_strDevicePath));
        case ERunEnd::FileNotOpened:
            return OneLine(LoadText(IDS_FILE_OPEN_ERROR));
        case ERunEnd::Finished:
            return OneLine(LoadText(ResultStringId(worker.GetResult())));
        case ERunEnd::NotRun:
            break;
    }
    return {};
}

namespace {

// The record outlives the folder a run was started in: a relative path would lead nowhere.
// The path stays UTF-8 text both ways (a plain std::string would pass through the ANSI code
// page on Windows and garble a Japanese name).
std::string AbsoluteFilePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(path), ec);
    return ec || path.empty() ? path : Utf8FromPath(absolute.lexically_normal());
}

void SetFileFacts(CRunRecord& record, const CImageFacts& facts) {
    record.bFileRead = facts.bKnown && !facts.strSha256.empty();
    record.nFileSize = facts.nSize;
    record.strFileSha256 = facts.strSha256;
}

}  // namespace

bool IsStartFrameUnanswered(const CCommandThread& worker) {
    return worker.GetRunEnd() == ERunEnd::Finished && worker.GetResult() == kResultReceiveError &&
           !worker.GetStats().bStartAcknowledged && !worker.IsPortGone();
}

CRunRecord DescribeWrite(const CCommandThread& worker, const std::string& program,
                         std::int64_t elapsedMs) {
    CRunRecord record;
    record.time = std::chrono::system_clock::now();
    record.strProgram = program;
    record.strOperation = "write";
    // Where the port failed, its failure names the device that was tried.
    const std::string device = !worker.m_strDevicePath.empty()
                                   ? worker.m_strDevicePath
                                   : (worker.GetRunEnd() == ERunEnd::PortNotOpened &&
                                              worker.GetPortFailure().strDevice.rfind('/', 0) == 0
                                          ? worker.GetPortFailure().strDevice
                                          : std::string());
    record.port = IdentifyPort(worker.m_nComPort, device);
    record.strFilePath = AbsoluteFilePath(worker.m_strFilePath);
    SetFileFacts(record, worker.GetImageFacts());
    record.nFramesSent = worker.GetStats().nFramesSent;
    record.nResends = static_cast<std::uint64_t>(worker.GetStats().nResends);
    record.nPack = worker.m_nPack;
    record.nResult = WriteExitStatus(worker);
    record.strResultText = WriteResultText(worker);
    record.nElapsedMs = elapsedMs;
    return record;
}

namespace {

/// What every record of a write that did not run to its end holds: the port and file it was
/// given, how it ended and when.
CRunRecord WriteEndedEarly(const CCommandThread& worker, const std::string& program, int result,
                           const std::string& resultText, std::int64_t elapsedMs) {
    CRunRecord record;
    record.time = std::chrono::system_clock::now();
    record.strProgram = program;
    record.strOperation = "write";
    record.port = IdentifyPort(worker.m_nComPort, worker.m_strDevicePath);
    record.strFilePath = AbsoluteFilePath(worker.m_strFilePath);
    record.nPack = worker.m_nPack;
    record.nResult = result;
    record.strResultText = resultText;
    record.nElapsedMs = elapsedMs;
    return record;
}

}  // namespace

CRunRecord DescribeUnfinishedWrite(const CCommandThread& worker, const std::string& program,
                                   int result, const std::string& resultText,
                                   std::int64_t elapsedMs) {
    CRunRecord record = WriteEndedEarly(worker, program, result, resultText, elapsedMs);
    SetFileFacts(record, worker.GetImageFacts());
    record.bFramesKnown = false;
    return record;
}

CRunRecord DescribeWriteNotStarted(const CCommandThread& worker, const std::string& program,
                                   std::int64_t elapsedMs) {
    return WriteEndedEarly(worker, program, -kResultCancelled,
                           OneLine(LoadText(ResultStringId(kResultCancelled))), elapsedMs);
}
