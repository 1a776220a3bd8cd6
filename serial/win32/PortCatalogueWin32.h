#pragma once

#include <string>
#include <vector>

#include "serial/PortCatalogue.h"

class ISetupDi;

/// The port catalogue of Windows: the system's own COM numbers, read from the names the
/// device-installation calls give the present devices ("Stage Controller Usb Cdc Port(COM7)");
/// COMn opens as "\\.\COMn". No file of its own.
class CWinPortCatalogue : public IPortCatalogue {
  public:
    /// Over the device-installation calls `api` (SystemSetupDi() for the system's own).
    explicit CWinPortCatalogue(ISetupDi& api);

    /// Every present device whose name holds "(COM", in enumeration order; `unnumbered` is
    /// left empty.
    std::vector<CPortInfo> ListPorts(std::string* error,
                                     std::vector<CPortInfo>* unnumbered) override;
    /// "\\.\COMn" for n from 1, present or not: opening it tells.
    CResult<std::string> ResolvePort(int n) override;
    /// The number of a "\\.\COMn" name; the device is not looked for.
    bool FindDevice(const std::string& device, CPortInfo& port) override;

  private:
    ISetupDi& m_api;
};
