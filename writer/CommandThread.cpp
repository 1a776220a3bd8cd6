#include "writer/CommandThread.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/StringTable.h"
#include "serial/SerialLink.h"
#include "writer/Results.h"

CCommandThread::CCommandThread(IWorkerEventSink& sink, CWriteHooks hooks)
    : m_sink(sink), m_hooks(std::move(hooks)) {}

CCommandThread::~CCommandThread() {
    Join();
}

CStatus CCommandThread::Start() {
    if (m_thread.joinable()) {
        return {ECause::Busy, "a write runs already", EBUSY};  // one run at a time
    }
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& failure) {
        return {CauseOfCode(failure.code()), failure.what(), failure.code().value()};
    }
    return {};
}

void CCommandThread::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CCommandThread::Run() {
    WriteFirmware();
    m_sink.Post(WM_CMD_END, 0, 0);
}

void CCommandThread::WriteFirmware() {
    m_eRunEnd = ERunEnd::NotRun;
    m_nResult = kResultOk;
    m_portFailure = {};
    m_stats = {};
    {
        const std::lock_guard<std::mutex> lock(m_imageFactsMutex);
        m_imageFacts = {};
    }
    m_imageRefusal = {};
    m_imageWarning = {};
    m_bPortGone = false;

    std::unique_ptr<ISerialLink> pLink =
        m_hooks.fnOpenPort ? m_hooks.fnOpenPort(*this, m_portFailure) : nullptr;
    if (!pLink) {
        m_eRunEnd = ERunEnd::PortNotOpened;
        m_sink.Post(WM_CMD_COMERROR, IDS_COM_CONNECT_FAILED, m_nComPort);
        return;
    }
    m_sink.Post(WM_CMD_INFO, IDS_UPDATE_START, 0);

    std::unique_ptr<IFirmwareImage> pImage =
        m_hooks.fnMakeImage ? m_hooks.fnMakeImage(*this) : nullptr;
    if (!pImage || !pImage->Open(m_strFilePath)) {
        m_eRunEnd = ERunEnd::FileNotOpened;
        m_sink.Post(WM_CMD_ERROR, IDS_FILE_OPEN_ERROR, 0);
        return;  // the link closes as it goes
    }

    m_nLastPercent = -1;
    const std::uint64_t size = pImage->GetSize();
    int result = pImage->CheckImage();
    m_imageRefusal = pImage->GetRefusal();
    m_imageWarning = pImage->GetWarning();
    // Known before the first frame, so that a run ended while it waits for a reply still
    // records which file it was writing. The digest re-reads the private copy: milliseconds for
    // the largest image, against the seconds the controller takes to erase on the start frame.
    CImageFacts facts{true, size, pImage->Sha256Hex()};
    {
        const std::lock_guard<std::mutex> lock(m_imageFactsMutex);
        m_imageFacts = std::move(facts);
    }
    if (result == kResultOk) {
        // Without a flag there is nobody to ask for a stop: treat it as always writing.
        std::atomic<int> alwaysWriting{1};
        CFlashExchange exchange(*pLink, *pImage, m_dwAreaStart, m_dwAreaEnd,
                                m_pbWriting != nullptr ? *m_pbWriting : alwaysWriting);
        exchange.SetOptions(m_options);
        exchange.SetProgress(
            [this, size](std::uint64_t position) { ReportProgress(position, size); });
        result = exchange.Run();
        m_stats = exchange.GetStats();
        m_bPortGone = pLink->IsGone();
    }
    pImage.reset();

    m_nResult = result;
    m_eRunEnd = ERunEnd::Finished;
    // Success, a cancellation and an address outside the window are notices; the rest errors.
    const bool notice =
        result == kResultOk || result == kResultCancelled || result == kResultOutsideArea;
    m_sink.Post(notice ? WM_CMD_INFO : WM_CMD_ERROR, ResultStringId(result), 0);
    pLink.reset();
}

CImageFacts CCommandThread::GetImageFacts() const {
    const std::lock_guard<std::mutex> lock(m_imageFactsMutex);
    return m_imageFacts;
}

void CCommandThread::ReportProgress(std::uint64_t position, std::uint64_t size) {
    if (size == 0) {
        return;
    }
    // Single precision as the window has always shown it; cut towards zero.
    const int percent =
        static_cast<int>(static_cast<float>(position) / static_cast<float>(size) * 100.0f);
    if (percent != m_nLastPercent) {
        m_nLastPercent = percent;
        m_sink.Post(WM_CMD_PROGRESS, 0, percent);
    }
}
