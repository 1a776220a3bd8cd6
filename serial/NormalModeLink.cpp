#include "serial/NormalModeLink.h"

#include <utility>

#include "serial/SerialBackend.h"

// The argument checks, the zero-length case, the open link's bookkeeping and the error record,
// once for every platform; the backend in m_pState makes the system calls.

CNormalModeLink::CNormalModeLink(std::unique_ptr<CNormalModeLinkState> state)
    : m_pState(std::move(state)) {}

CNormalModeLink::~CNormalModeLink() {
    Close();
}

bool CNormalModeLink::IsOpen() const {
    return m_pState->IsOpen();
}

int CNormalModeLink::Open(const std::string& portName) {
    Close();
    const CResult<std::string> resolved =
        portName.empty() ? CResult<std::string>(std::string()) : m_pState->DeviceOfName(portName);
    const std::string& device = resolved.Value();
    if (device.empty()) {
        return FailNotFound(m_error, resolved.Text(), "no device for this port name", portName);
    }
    CSerialFault fault;
    if (!m_pState->Open(device, kNormalModeLine, fault)) {
        return FailSerial(m_error, fault, device);
    }
    m_strDevice = device;
    m_error = CSerialErrorInfo{};
    return 0;
}

int CNormalModeLink::BytesWaiting() {
    if (CheckCall(IsOpen(), nullptr, 0, m_error, m_strDevice) != 0) {
        return -1;
    }
    CSerialFault fault;
    const int waiting = m_pState->BytesWaiting(fault);
    return waiting < 0 ? FailSerial(m_error, fault, m_strDevice) : waiting;
}

int CNormalModeLink::ReadExactly(std::uint8_t* buffer, int length) {
    return Transfer(IsOpen(), buffer, length, m_error, m_strDevice,
                    [&](CSerialFault& fault) { return m_pState->Read(buffer, length, fault); });
}

int CNormalModeLink::Write(const std::uint8_t* bytes, int length) {
    return Transfer(IsOpen(), bytes, length, m_error, m_strDevice,
                    [&](CSerialFault& fault) { return m_pState->Write(bytes, length, fault); });
}

void CNormalModeLink::Close() {
    m_pState->Close();
    m_strDevice.clear();
}
