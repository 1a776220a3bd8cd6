// The port objects' shared front over a scripted backend, on every platform: the calls it
// refuses before any system call, what it keeps of a backend's failure, and what an open
// resolves and records.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/NormalModeLink.h"
#include "serial/SerialBackend.h"
#include "serial/SerialPort.h"

namespace {

// A backend that notes each call and fails the next one when told to. COM0 and the name
// "none" name no device.
class CScriptedBackend {
  public:
    std::vector<std::string> m_calls;
    std::optional<CSerialFault> m_nextFault;
    bool m_bOpen = false;
    std::optional<CLineSettings> m_line;

    bool Opened(const CLineSettings& line, CSerialFault& fault) {
        m_line = line;
        m_bOpen = Result(fault, 0) == 0;
        return m_bOpen;
    }
    int Result(CSerialFault& fault, int result) {
        if (!m_nextFault) {
            return result;
        }
        fault = *m_nextFault;
        m_nextFault.reset();
        return -1;
    }
};

class CScriptedPortState final : public CSerialPortState {
  public:
    explicit CScriptedPortState(CScriptedBackend& backend) : m_backend(backend) {}

    CResult<std::string> DeviceOfPort(int port) override {
        m_backend.m_calls.push_back("DeviceOfPort");
        if (port == 0) {
            return CStatus(ECause::BadFormat, "COM0 is not a port number");
        }
        return port < 0 ? std::string() : "dev" + std::to_string(port);
    }
    std::string DevicePath(const std::string& path) override { return "sys:" + path; }
    bool Open(const std::string& device, const CLineSettings& line, const CCommTimeouts&,
              CSerialFault& fault) override {
        m_backend.m_calls.push_back("Open " + device);
        return m_backend.Opened(line, fault);
    }
    bool IsOpen() const override { return m_backend.m_bOpen; }
    int Read(std::uint8_t*, int length, const CCommTimeouts&, CSerialFault& fault) override {
        m_backend.m_calls.push_back("Read");
        return m_backend.Result(fault, length);
    }
    int ReadContinue(std::uint8_t*, int length, const CCommTimeouts&,
                     CSerialFault& fault) override {
        m_backend.m_calls.push_back("ReadContinue");
        return m_backend.Result(fault, length);
    }
    int Write(const std::uint8_t*, int length, const CCommTimeouts&, CSerialFault& fault) override {
        m_backend.m_calls.push_back("Write");
        return m_backend.Result(fault, length);
    }
    void DiscardInput() override { m_backend.m_calls.push_back("DiscardInput"); }
    void Close() override {
        m_backend.m_calls.push_back("Close");
        m_backend.m_bOpen = false;
    }

  private:
    CScriptedBackend& m_backend;
};

class CScriptedLinkState final : public CNormalModeLinkState {
  public:
    explicit CScriptedLinkState(CScriptedBackend& backend) : m_backend(backend) {}

    CResult<std::string> DeviceOfName(const std::string& name) override {
        m_backend.m_calls.push_back("DeviceOfName");
        return name == "none" ? std::string() : "sys:" + name;
    }
    bool Open(const std::string& device, const CLineSettings& line, CSerialFault& fault) override {
        m_backend.m_calls.push_back("Open " + device);
        return m_backend.Opened(line, fault);
    }
    bool IsOpen() const override { return m_backend.m_bOpen; }
    int BytesWaiting(CSerialFault& fault) override {
        m_backend.m_calls.push_back("BytesWaiting");
        return m_backend.Result(fault, 3);
    }
    int Read(std::uint8_t*, int length, CSerialFault& fault) override {
        m_backend.m_calls.push_back("Read");
        return m_backend.Result(fault, length);
    }
    int Write(const std::uint8_t*, int length, CSerialFault& fault) override {
        m_backend.m_calls.push_back("Write");
        return m_backend.Result(fault, length);
    }
    void Close() override {
        m_backend.m_calls.push_back("Close");
        m_backend.m_bOpen = false;
    }

  private:
    CScriptedBackend& m_backend;
};

// One transfer of a port object, as the table names it.
struct CTransferCase {
    const char* name;
    bool onPort;  // a call of the serial port, else of the normal-mode link
    std::function<int(CSerialPort&, CNormalModeLink&, std::uint8_t*, int)> call;
};

void PrintTo(const CTransferCase& c, std::ostream* os) {
    *os << c.name;
}

const CTransferCase kTransfers[] = {
    {"PortRead", true,
     [](CSerialPort& p, CNormalModeLink&, std::uint8_t* b, int n) { return p.Read(b, n); }},
    {"PortReadContinue", true,
     [](CSerialPort& p, CNormalModeLink&, std::uint8_t* b, int n) { return p.ReadContinue(b, n); }},
    {"PortWrite", true,
     [](CSerialPort& p, CNormalModeLink&, std::uint8_t* b, int n) { return p.Write(b, n); }},
    {"LinkReadExactly", false,
     [](CSerialPort&, CNormalModeLink& l, std::uint8_t* b, int n) { return l.ReadExactly(b, n); }},
    {"LinkWrite", false,
     [](CSerialPort&, CNormalModeLink& l, std::uint8_t* b, int n) { return l.Write(b, n); }},
};

class SerialFront : public ::testing::TestWithParam<CTransferCase> {
  protected:
    void OpenBoth() {
        ASSERT_EQ(m_port.Open("port"), 0);
        ASSERT_EQ(m_link.Open("link"), 0);
        m_portBackend.m_calls.clear();
        m_linkBackend.m_calls.clear();
    }
    int Call(std::uint8_t* buffer, int length) {
        return GetParam().call(m_port, m_link, buffer, length);
    }
    // The device the case's object opened.
    std::string Device() const { return GetParam().onPort ? "sys:port" : "sys:link"; }
    // The last error of the object the case calls.
    CSerialErrorInfo LastError() {
        return GetParam().onPort
                   ? CSerialErrorInfo{m_port.GetLastError(), m_port.GetLastErrorText(),
                                      m_port.GetLastDevice()}
                   : CSerialErrorInfo{m_link.GetLastError(), m_link.GetLastErrorText(),
                                      m_link.GetLastDevice()};
    }
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls = m_portBackend.m_calls;
        calls.insert(calls.end(), m_linkBackend.m_calls.begin(), m_linkBackend.m_calls.end());
        return calls;
    }

    CScriptedBackend m_portBackend;
    CScriptedBackend m_linkBackend;
    CSerialPort m_port{std::make_unique<CScriptedPortState>(m_portBackend)};
    CNormalModeLink m_link{std::make_unique<CScriptedLinkState>(m_linkBackend)};
};

TEST_P(SerialFront, ClosedObjectRefusesWithoutASystemCall) {
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(Call(buffer, 4), -1);
    EXPECT_TRUE(Calls().empty());
    const CSerialFault notOpen = CallFault(ECallFault::NotOpen);
    EXPECT_EQ(LastError().eCause, notOpen.eCause);
    EXPECT_EQ(LastError().strText, notOpen.strText);
    EXPECT_FALSE(notOpen.strText.empty());
    EXPECT_EQ(LastError().strDevice, "");
}

TEST_P(SerialFront, BadArgumentsAreRefusedAndNoBytesNeedNoSystemCall) {
    OpenBoth();
    std::uint8_t buffer[4] = {};
    const CSerialFault bad = CallFault(ECallFault::BadArgument);
    EXPECT_EQ(Call(buffer, -1), -1);
    EXPECT_EQ(LastError().strText, bad.strText);
    EXPECT_EQ(Call(nullptr, 4), -1);
    EXPECT_EQ(LastError().strText, bad.strText);
    EXPECT_EQ(LastError().strDevice, Device());
    EXPECT_EQ(Call(buffer, 0), 0);
    EXPECT_EQ(Call(nullptr, 0), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_P(SerialFront, BackendFailureIsKeptWithTheDeviceAndLeavesItOpen) {
    OpenBoth();
    m_portBackend.m_nextFault = CSerialFault{ESerialError::Gone, "device went away"};
    m_linkBackend.m_nextFault = m_portBackend.m_nextFault;
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(Call(buffer, 4), -1);
    EXPECT_EQ(Calls().size(), 1u);
    const CSerialErrorInfo error = LastError();
    EXPECT_EQ(error.eCause, ESerialError::Gone);
    EXPECT_EQ(error.strText, "device went away");
    EXPECT_EQ(error.strDevice, Device());
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_TRUE(m_link.IsOpen());
    EXPECT_EQ(Call(buffer, 4), 4);
}

INSTANTIATE_TEST_SUITE_P(Calls, SerialFront, ::testing::ValuesIn(kTransfers),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SerialFrontOpen, ComNumberOpensItsDeviceWithTheWritersLine) {
    CScriptedBackend backend;
    CSerialPort port(std::make_unique<CScriptedPortState>(backend));
    ASSERT_EQ(port.Open(7), 0);
    // The device of COM7 goes through DevicePath like any path given.
    EXPECT_EQ(backend.m_calls,
              (std::vector<std::string>{"Close", "DeviceOfPort", "Close", "Open sys:dev7"}));
    EXPECT_EQ(port.GetPort(), 7);
    ASSERT_TRUE(backend.m_line);
    EXPECT_EQ(backend.m_line->BaudRate, 115200u);
    EXPECT_EQ(port.GetLineSettings().BaudRate, 115200u);
    EXPECT_EQ(port.GetTimeouts().ReadTotalTimeoutConstant, 1000u);
    EXPECT_EQ(port.GetTimeouts().ReadTotalTimeoutMultiplier, 20u);
    EXPECT_EQ(port.GetTimeouts().ReadIntervalTimeout, 10u);
    port.Close();
    EXPECT_EQ(port.GetPort(), 0);
}

TEST(SerialFrontOpen, ComNumberWithoutADeviceIsNotFoundWithTheReason) {
    CScriptedBackend backend;
    CSerialPort port(std::make_unique<CScriptedPortState>(backend));
    EXPECT_EQ(port.Open(0), -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::NotFound);
    EXPECT_EQ(port.GetLastErrorText(), "COM0 is not a port number");
    EXPECT_EQ(port.GetLastDevice(), "COM0");
    EXPECT_EQ(port.Open(-3), -1);
    EXPECT_EQ(port.GetLastErrorText(), "no device for this COM number");
    EXPECT_EQ(port.GetLastDevice(), "COM-3");
    for (const std::string& call : backend.m_calls) {
        EXPECT_NE(call.rfind("Open", 0), 0u) << call;
    }
}

TEST(SerialFrontOpen, FailedOpenHoldsNothingAndASuccessfulOneClearsTheError) {
    CScriptedBackend backend;
    CSerialPort port(std::make_unique<CScriptedPortState>(backend));
    ASSERT_EQ(port.Open("first", 4), 0);
    backend.m_nextFault = CSerialFault{ESerialError::Busy, "in use"};
    EXPECT_EQ(port.Open("second", 5), -1);
    EXPECT_EQ(port.GetPort(), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetLastError(), ESerialError::Busy);
    EXPECT_EQ(port.GetLastDevice(), "sys:second");
    ASSERT_EQ(port.Open("third", 6), 0);
    EXPECT_EQ(port.GetLastError(), ESerialError::None);
    EXPECT_EQ(port.GetLastErrorText(), "");
    EXPECT_EQ(port.GetPort(), 6);
    port.DiscardInput();
    port.Close();
    port.DiscardInput();
    EXPECT_EQ(std::count(backend.m_calls.begin(), backend.m_calls.end(), "DiscardInput"), 1);
}

TEST(SerialFrontOpen, LinkResolvesNamesAndOpensWithTheNormalModeLine) {
    CScriptedBackend backend;
    CNormalModeLink link(std::make_unique<CScriptedLinkState>(backend));
    EXPECT_EQ(link.Open(""), -1);
    EXPECT_EQ(link.GetLastError(), ESerialError::NotFound);
    EXPECT_EQ(link.GetLastErrorText(), "no device for this port name");
    EXPECT_EQ(link.Open("none"), -1);
    EXPECT_EQ(link.GetLastDevice(), "none");
    EXPECT_EQ(std::count(backend.m_calls.begin(), backend.m_calls.end(), "DeviceOfName"), 1);

    ASSERT_EQ(link.Open("COM3"), 0);
    ASSERT_TRUE(backend.m_line);
    EXPECT_EQ(backend.m_line->BaudRate, 19200u);
    EXPECT_EQ(backend.m_line->FlowControl, EFlowControl::Off);
    EXPECT_EQ(link.GetLastError(), ESerialError::None);
    EXPECT_EQ(link.BytesWaiting(), 3);
    link.Close();
    EXPECT_EQ(link.BytesWaiting(), -1);
    EXPECT_EQ(link.GetLastErrorText(), CallFault(ECallFault::NotOpen).strText);
}

}  // namespace
