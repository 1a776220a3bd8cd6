#include "serial/SerialPort.h"
#include "writer/CommandThread.h"
#include "writer/ImageReader.h"
#include "writer/PackedBlocks.h"

namespace {

/// The image reader behind the worker's image interface, packed when asked.
class CReaderImage : public IFirmwareImage {
  public:
    CReaderImage(std::uint32_t areaStart, std::uint32_t areaEnd, std::size_t pack)
        : m_reader(areaStart, areaEnd),
          m_packed(m_reader, pack),
          m_blocks(pack != 0 ? static_cast<IBlockSource&>(m_packed) : m_reader) {}

    bool Open(const std::string& path) override { return m_reader.Open(path); }
    int CheckImage() override { return m_reader.CheckImage(); }
    std::string Sha256Hex() const override { return m_reader.GetSha256Hex(); }
    CImageNote GetRefusal() const override { return m_reader.GetRefusal(); }
    CImageNote GetWarning() const override { return m_reader.GetWarning(); }
    int GetNextBlock(CBlock& block) override { return m_blocks.GetNextBlock(block); }
    bool HasWaitingChunks() const override { return m_blocks.HasWaitingChunks(); }
    std::uint64_t GetPosition() const override { return m_blocks.GetPosition(); }
    std::uint64_t GetSize() const override { return m_blocks.GetSize(); }
    void Rewind() override { m_blocks.Rewind(); }

  private:
    CImageReader m_reader;
    CPackedBlocks m_packed;
    IBlockSource& m_blocks;  ///< the reader, or the reader packed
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
        return std::make_unique<CReaderImage>(worker.m_dwAreaStart, worker.m_dwAreaEnd,
                                              worker.m_nPack);
    };
    return hooks;
}
