#include "serial/SerialPort.h"

#include <utility>

#include "serial/SerialBackend.h"

// The argument checks, the zero-length case, the open port's bookkeeping and the error record,
// once for every platform; the backend in m_pState makes the system calls.

CSerialPort::CSerialPort(std::unique_ptr<CSerialPortState> state) : m_pState(std::move(state)) {}

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::IsOpen() const {
    return m_pState->IsOpen();
}

int CSerialPort::Open(int port) {
    Close();
    const CResult<std::string> device = m_pState->DeviceOfPort(port);
    if (device.Value().empty()) {
        return FailNotFound(m_error, device.Text(), "no device for this COM number",
                            "COM" + std::to_string(port));
    }
    return Open(device.Value(), port);
}

int CSerialPort::Open(const std::string& devicePath, int port) {
    // Reopening an open object must not leak its device (or keep it from others).
    Close();
    const std::string device = m_pState->DevicePath(devicePath);
    CSerialFault fault;
    if (!m_pState->Open(device, kWriterLine, kWriterTimeouts, fault)) {
        return FailSerial(m_error, fault, device);
    }
    m_line = kWriterLine;
    m_timeouts = kWriterTimeouts;
    m_strDevice = device;
    m_nPort = port;
    m_error = CSerialErrorInfo{};
    return 0;
}

int CSerialPort::Read(std::uint8_t* buffer, int length) {
    return Transfer(IsOpen(), buffer, length, m_error, m_strDevice, [&](CSerialFault& fault) {
        return m_pState->Read(buffer, length, m_timeouts, fault);
    });
}

int CSerialPort::ReadContinue(std::uint8_t* buffer, int length) {
    return Transfer(IsOpen(), buffer, length, m_error, m_strDevice, [&](CSerialFault& fault) {
        return m_pState->ReadContinue(buffer, length, m_timeouts, fault);
    });
}

int CSerialPort::Write(const std::uint8_t* buffer, int length) {
    return Transfer(IsOpen(), buffer, length, m_error, m_strDevice, [&](CSerialFault& fault) {
        return m_pState->Write(buffer, length, m_timeouts, fault);
    });
}

void CSerialPort::DiscardInput() {
    if (IsOpen()) {
        m_pState->DiscardInput();
    }
}

void CSerialPort::Close() {
    m_pState->Close();
    m_nPort = 0;
    m_strDevice.clear();
}
