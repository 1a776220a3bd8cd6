#include "serial/SerialPort.h"
#include "writer/CommandThread.h"
#include "writer/ImageReader.h"

namespace {

/// The image reader behind the worker's image interface.
class CReaderImage : public IFirmwareImage {
  public:
    CReaderImage(std::uint32_t areaStart, std::uint32_t areaEnd) : m_reader(areaStart, areaEnd) {}

    bool Open(const std::string& path) override { return m_reader.Open(path); }
    int CheckImage() override { return m_reader.CheckImage(); }
    std::string Sha256Hex() const override { return m_reader.GetSha256Hex(); }
    CImageNote GetRefusal() const override { return m_reader.GetRefusal(); }
    CImageNote GetWarning() const override { return m_reader.GetWarning(); }
    int GetNextBlock(CBlock& block) override { return m_reader.GetNextBlock(block); }
    bool HasWaitingChunks() const override { return m_reader.HasWaitingChunks(); }
    std::uint64_t GetPosition() const override { return m_reader.GetPosition(); }
    std::uint64_t GetSize() const override { return m_reader.GetSize(); }
    void Rewind() override { m_reader.Rewind(); }

  private:
    CImageReader m_reader;
};

std::unique_ptr<ISerialLink> OpenSerialPort(const CCommandThread& worker, CPortFailure& failure) {
    auto pPort = std::make_unique<CSerialPort>();
    const int opened = worker.m_strDevicePath.empty()
                           ? pPort->Open(worker.m_nComPort)
                           : pPort->Open(worker.m_strDevicePath, worker.m_nComPort);
    if (opened != 0) {
        failure.eCause = pPort->GetLastError();
        failure.strText = pPort->GetLastErrorText();
        failure.strDevice = pPort->GetLastDevice();
        return nullptr;
    }
    if (worker.m_options.eReplyRead == EReplyRead::WholeFrame) {
        // A whole-frame read asks for the reply's first two bytes only; its deadline is
        // stretched to that of a full 128-byte read, so a controller that is slow to answer
        // (erasing on the start frame) is waited for as long as ever.
        CCommTimeouts timeouts = pPort->GetTimeouts();
        const std::uint32_t full =
            timeouts.ReadTotalTimeoutConstant +
            timeouts.ReadTotalTimeoutMultiplier * static_cast<std::uint32_t>(kReplyBufferSize);
        timeouts.ReadTotalTimeoutConstant = full - timeouts.ReadTotalTimeoutMultiplier * 2;
        pPort->SetTimeouts(timeouts);
    }
    return pPort;
}

}  // namespace

CWriteHooks DefaultWriteHooks() {
    CWriteHooks hooks;
    hooks.fnOpenPort = OpenSerialPort;
    hooks.fnMakeImage = [](const CCommandThread& worker) -> std::unique_ptr<IFirmwareImage> {
        return std::make_unique<CReaderImage>(worker.m_dwAreaStart, worker.m_dwAreaEnd);
    };
    return hooks;
}
