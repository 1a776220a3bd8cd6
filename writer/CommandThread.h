#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/Result.h"
#include "serial/SerialError.h"
#include "writer/BlockSource.h"
#include "writer/FlashExchange.h"
#include "writer/ImageNote.h"
#include "writer/WorkerEvents.h"

class ISerialLink;
class CCommandThread;

/// Why the port of a write could not be opened, for the tools to explain beside the log line.
struct CPortFailure {
    ESerialError eCause = ESerialError::None;
    std::string strText;    ///< the OS text
    std::string strDevice;  ///< the device path tried, or "COMn" when none was found
};

/// The image a write sends: opened, checked as a whole, then handed out block by block.
class IFirmwareImage : public IBlockSource {
  public:
    /// Opens the file and takes its size; false when it cannot be opened.
    virtual bool Open(const std::string& path) = 0;
    /// Checks the whole image before anything is sent: 0, -4, -10 or -13; on 0 the blocks
    /// start from the beginning.
    virtual int CheckImage() = 0;
    /// SHA-256 of the bytes the write reads, as 64 hex digits; empty when not known.
    virtual std::string Sha256Hex() const { return {}; }
    /// After a refused check: the offending line and what is wrong with it.
    virtual CImageNote GetRefusal() const { return {}; }
    /// After a passed check: what is doubtful about the file, if anything.
    virtual CImageNote GetWarning() const { return {}; }
};

/// The image file of a write as the worker read it.
struct CImageFacts {
    bool bKnown = false;  ///< the file was opened and checked: size and digest are its own
    std::uint64_t nSize = 0;
    std::string strSha256;  ///< SHA-256 of the bytes read, 64 hex digits; empty when unknown
};

/// Where a write gets its port and its image from; tests put fakes here.
struct CWriteHooks {
    /// Opens the port named by the worker's inputs; null, with the cause in the failure, when
    /// it cannot be opened. The link is closed when the pointer goes.
    std::function<std::unique_ptr<ISerialLink>(const CCommandThread&, CPortFailure&)> fnOpenPort;
    /// A fresh image reader for the worker's write window.
    std::function<std::unique_ptr<IFirmwareImage>(const CCommandThread&)> fnMakeImage;
};

/// The real serial port (COM number through the registry, or a device path) and the image
/// reader.
CWriteHooks DefaultWriteHooks();

/// How a run ended before or after the exchange.
enum class ERunEnd {
    NotRun,         ///< no run has finished yet
    PortNotOpened,  ///< the port could not be opened; nothing else was done
    FileNotOpened,  ///< the image file could not be opened
    Finished,       ///< checked and (when the check passed) exchanged; see GetResult()
};

/// One firmware write on its own thread: opens the port, posts the start notice, opens and
/// checks the image, runs the exchange, posts exactly one result, closes the port, and posts
/// WM_CMD_END last. Set the inputs, then Start(); read the results only after Join().
class CCommandThread {
  public:
    explicit CCommandThread(IWorkerEventSink& sink, CWriteHooks hooks = DefaultWriteHooks());
    /// Waits for a thread still running.
    ~CCommandThread();
    CCommandThread(const CCommandThread&) = delete;
    CCommandThread& operator=(const CCommandThread&) = delete;

    // Inputs, all set before Start() and left alone while the thread runs.

    /// The writing flag; the worker only reads it, and 0 there is the stop request.
    std::atomic<int>* m_pbWriting = nullptr;
    /// n of COMn; also the number the port error message shows.
    int m_nComPort = 0;
    /// A device path to open instead of looking COMn up; empty to use m_nComPort.
    std::string m_strDevicePath;
    /// The image file.
    std::string m_strFilePath;
    /// The write window, inclusive: sent in the start frame and enforced by the reader.
    std::uint32_t m_dwAreaStart = 0;
    std::uint32_t m_dwAreaEnd = 0;
    /// Tuning of the exchange (benchmarks compare the reply reads).
    CExchangeOptions m_options;
    /// Contiguous short blocks joined into blocks of up to this many bytes, 1 to 250 (longer ones
    /// whole), instead of the reader's own blocks: the same bytes to the same addresses in no
    /// more frames, as a rule far fewer. 0, the default: the reader's own blocks.
    std::size_t m_nPack = 0;

    /// Starts the thread. Fails when it could not be started, keeping the system's error number
    /// (Code); nothing is posted then.
    CStatus Start();
    /// Waits for the thread to end; harmless when none runs.
    void Join();

    /// The whole run on the calling thread, WM_CMD_END included: what the thread does.
    void Run();

    /// How the last run ended; valid after Join().
    ERunEnd GetRunEnd() const { return m_eRunEnd; }
    /// The last run's result code (0, -4, -6, -7, -8, -10, -12, -13) when it Finished.
    int GetResult() const { return m_nResult; }
    /// Why the port could not be opened, when it could not.
    const CPortFailure& GetPortFailure() const { return m_portFailure; }
    /// What the exchange did on the link.
    const CExchangeStats& GetStats() const { return m_stats; }
    /// The image file as the last run read it. Unlike the other results it may be asked while
    /// the thread still runs (a tool that ends at once): it is set once the image has been
    /// checked, before the first frame, and stays unknown when the file was not opened.
    CImageFacts GetImageFacts() const;
    /// What the check of the image had to say: why it was refused, or a warning about a file it
    /// accepted (each empty when there is nothing).
    const CImageNote& GetImageRefusal() const { return m_imageRefusal; }
    /// True when the port went away during the run (unplugged, the controller restarted).
    bool IsPortGone() const { return m_bPortGone; }
    const CImageNote& GetImageWarning() const { return m_imageWarning; }

  private:
    void WriteFirmware();
    void ReportProgress(std::uint64_t position, std::uint64_t size);

    IWorkerEventSink& m_sink;
    CWriteHooks m_hooks;
    std::thread m_thread;

    int m_nLastPercent = -1;
    ERunEnd m_eRunEnd = ERunEnd::NotRun;
    int m_nResult = 0;
    CPortFailure m_portFailure;
    CExchangeStats m_stats;
    mutable std::mutex m_imageFactsMutex;  // the facts are read while the thread runs
    CImageFacts m_imageFacts;
    CImageNote m_imageRefusal;
    CImageNote m_imageWarning;
    bool m_bPortGone = false;
};
