#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/linux/ComRegistryLinux.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/support/TestSupport.h"
#include "ui/qt/MainWindowView.h"

namespace corvanel::test {

inline constexpr std::uint32_t kWindowStart = 0xFFF80000u;

/// 40 records of 16 bytes at the start of the write window; byte b of record i is i + b.
std::string SmallImage();
/// The 640 bytes SmallImage() writes from kWindowStart on.
std::vector<std::uint8_t> SmallImageBytes();

/// A window over the real environment (the test main's private folders), its settings and
/// firmware file in a temporary folder, and a simulator entered in the COM registry.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;

    void StartSim(const std::string& link = "ideal", ESimMode mode = ESimMode::Update,
                  const std::vector<std::string>& faults = {});
    CMainWindowView& OpenWindow();

    QComboBox* Combo(int id) { return static_cast<QComboBox*>(m_pWindow->Control(id)); }
    QPushButton* Button(int id) { return static_cast<QPushButton*>(m_pWindow->Control(id)); }
    QString Log();

    /// Drops `paths` onto the window as a file manager does.
    void Drop(const QStringList& paths);
    /// Chooses the entry that ends with "(COMn)" in list `id` with the keyboard.
    void ChoosePort(int id, int n);
    /// Waits for the elapsed-time line that ends every write.
    bool WaitForEnd();

    CTempDir m_dir;
    CSimComRegistry m_registry{CComRegistry::DefaultPath()};
    std::unique_ptr<CSimulator> m_pSim;
    CDialogEnvironment m_env;
    std::unique_ptr<CMainWindowView> m_pWindow;
};

}  // namespace corvanel::test
