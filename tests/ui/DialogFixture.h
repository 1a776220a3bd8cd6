#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/ui/FakeDialogView.h"
#include "ui/CorvanelGUIDlg.h"
#include "writer/CommandThread.h"

namespace corvanel::test {

/// Names a parameterised case by its `name` field.
struct CByName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& param) const {
        return param.param.name;
    }
};

/// A dialog over a recording view, with a settings file in a temporary folder, a port list
/// the test sets, a clock the test moves and workers that are made but, unless a test asks
/// for real threads, never started: the test posts their messages itself.
class CDialogFixture : public ::testing::Test {
  protected:
    CDialogFixture();

    /// The dialog, opened (OnInitDialog) on first use.
    CCorvanelGUIDlg& Dialog();
    /// The settings file's text; empty when it does not exist.
    std::string SettingsText() const;
    /// Chooses entry `index` of list 1023 as the operator does (selection, then the handler).
    void ChoosePort(int index);
    /// Moves the clock on.
    void Advance(std::chrono::milliseconds span) { m_now += span; }

    CTempDir m_dir;
    CFakeDialogView m_view;
    CDialogEnvironment m_env;
    std::vector<std::string> m_ports{"Stage Controller Usb Cdc Port (COM3)",
                                     "Stage Controller Usb Cdc Port (COM7)"};
    std::string m_strCurrentDir = "/work/line";
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
    int m_nSettingsWrites = 0;
    /// Workers started so far; with m_bRealThreads false they were only counted.
    std::vector<CCommandThread*> m_started;
    bool m_bRealThreads = false;
    int m_nStartError = 0;  ///< not 0: the start fails with this number
    /// What OnInitDialog said: the window is open (true) or ended while opening (false).
    bool m_bOpened = false;

  private:
    std::unique_ptr<CCorvanelGUIDlg> m_pDialog;
};

}  // namespace corvanel::test
