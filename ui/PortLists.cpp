// Filling the port lists from the present devices.
#include <algorithm>

#include "app/AsciiText.h"
#include "ui/ControlIds.h"
#include "ui/CorvanelGUIDlg.h"

void CCorvanelGUIDlg::RefreshPortList(int target) {
    std::vector<std::string> entries;
    std::string problem;
    if (m_env.fnListPorts) {
        for (std::string& entry : m_env.fnListPorts(&problem)) {
            // Every user of a list takes the port from the entry's "(COMn)" ending.
            if (entry.find("(COM") != std::string::npos) {
                entries.push_back(std::move(entry));
            }
        }
    }
    if (!problem.empty()) {
        m_view.ReportProblem("port lists: " + problem);
    }
    switch (target) {
        case 0:
            m_strComPortEntries = entries;
            m_view.SetListEntries(IDC_COM_PORT, m_strComPortEntries);
            break;
        case 1:
            m_hidden.strHiddenPortEntries = entries;
            m_hidden.nHiddenPortSelection = -1;
            // A sorted list: alphabetical, capitals and small letters alike.
            std::stable_sort(
                entries.begin(), entries.end(),
                [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
            m_strRegistrationPortEntries = entries;
            m_view.SetListEntries(IDC_REGISTRATION_PORT, m_strRegistrationPortEntries);
            break;
        default:
            m_hidden.strCheckPortEntries = entries;
            break;
    }
}
