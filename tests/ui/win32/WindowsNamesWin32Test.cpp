// The window's shared headers next to windows.h, as the native view will include them: none of
// their names may be taken by the system's macros (IDOK, IDCANCEL, MessageBox, ...).
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/ControlIds.h"
#include "ui/DialogView.h"

namespace {

// The dialog commands keep the system's numbers, so a native dialog reports them as they are.
static_assert(ID_DIALOG_OK == IDOK);
static_assert(ID_DIALOG_CANCEL == IDCANCEL);

// A view declared after windows.h: each of its operations keeps its own name.
class CRecordingView : public IDialogView {
  public:
    void SetCaption(const std::string&) override {}
    void AppendLog(const std::string&) override {}
    void SetControlText(int, const std::string&) override {}
    void EnableControl(int, bool) override {}
    int GetFocusedControl() override { return 0; }
    void SetFocusedControl(int) override {}
    void SetProgressRange(int, int) override {}
    void SetProgress(int) override {}
    void ShowMessageBox(const std::string& text, EMessageIcon) override { strShown = text; }
    std::chrono::milliseconds DoubleClickInterval() override { return {}; }
    void SetListEntries(int, const std::vector<std::string>&) override {}
    void SelectListEntry(int, int) override {}
    std::string GetListText(int) override { return {}; }
    void EnableSystemClose(bool) override {}
    void ShowAboutBox() override {}
    void EndDialog(int result) override { nEnded = result; }
    void ScheduleCall(std::chrono::milliseconds, std::function<void()>) override {}
    IWorkerEventSink& WorkerSink() override { return m_sink; }
    void ReportProblem(const std::string&) override {}

    std::string strShown;
    int nEnded = 0;

  private:
    class CNoSink : public IWorkerEventSink {
      public:
        void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
    } m_sink;
};

TEST(WindowsNames, TheViewsOperationsKeepTheirNamesBesideWindowsH) {
    CRecordingView recording;
    IDialogView& view = recording;
    view.ShowMessageBox("text", EMessageIcon::Warning);
    view.EndDialog(ID_DIALOG_CANCEL);
    EXPECT_EQ(recording.strShown, "text");
    EXPECT_EQ(recording.nEnded, IDCANCEL);
}

}  // namespace
