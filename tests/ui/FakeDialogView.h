#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/DialogView.h"

class CCorvanelGUIDlg;

namespace corvanel::test {

/// A screen that records what the dialog did to it, and a worker sink that queues the posted
/// messages until the test delivers them on its own thread.
class CFakeDialogView : public IDialogView, public IWorkerEventSink {
  public:
    struct CMessageBox {
        std::string strText;
        EMessageIcon eIcon;
    };

    // IDialogView
    void SetCaption(const std::string& text) override { strCaption = text; }
    void AppendLog(const std::string& text) override { strLog += text; }
    void SetControlText(int id, const std::string& text) override { texts[id] = text; }
    void EnableControl(int id, bool enable) override;
    int GetFocusedControl() override { return nFocus; }
    void SetFocusedControl(int id) override {
        nFocus = id;
        focusMoves.push_back(id);
    }
    void SetProgressRange(int lower, int upper) override {
        nProgressLower = lower;
        nProgressUpper = upper;
    }
    void SetProgress(int position) override { nProgress = position; }
    void ShowMessageBox(const std::string& text, EMessageIcon icon) override {
        messageBoxes.push_back({text, icon});
    }
    std::chrono::milliseconds DoubleClickInterval() override { return doubleClickInterval; }
    void SetListEntries(int id, const std::vector<std::string>& entries) override {
        lists[id] = entries;
        selections[id] = -1;
        ++refills[id];
    }
    void SelectListEntry(int id, int index) override { selections[id] = index; }
    std::string GetListText(int id) override;
    void EnableSystemClose(bool enable) override { bSystemClose = enable; }
    void ShowAboutBox() override { ++nAboutBoxes; }
    void EndDialog(int result) override { endResult = result; }
    void ScheduleCall(std::chrono::milliseconds delay, std::function<void()> call) override {
        scheduled.push_back({delay, std::move(call)});
    }
    IWorkerEventSink& WorkerSink() override { return *this; }
    void ReportProblem(const std::string& text) override { problems.push_back(text); }

    // IWorkerEventSink, called on the worker's thread.
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    /// Waits (up to a minute) until the worker has posted its end message, then hands every
    /// queued message to `dialog` in order, on the calling thread.
    bool DeliverUntilEnd(CCorvanelGUIDlg& dialog);
    /// The messages posted so far, in order.
    std::vector<CWorkerEvent> Posted();

    /// Runs the oldest scheduled call as its time comes; false when none is pending. The delay
    /// is recorded in `delays` and handed to `fnAdvance` (a test's clock) first.
    bool RunScheduled(const std::function<void(std::chrono::milliseconds)>& fnAdvance = {});

    /// The operator picks entry `index` of list `id`.
    void Choose(int id, int index) { selections[id] = index; }

    std::string strCaption;
    std::string strLog;
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    /// The control with the focus (0: none); it starts in list 1023, as in the window.
    int nFocus = 1023;
    std::vector<int> focusMoves;  ///< where the dialog put the focus, in order
    int nProgressLower = -1;
    int nProgressUpper = -1;
    int nProgress = -1;
    std::vector<CMessageBox> messageBoxes;
    std::chrono::milliseconds doubleClickInterval{400};
    std::map<int, std::vector<std::string>> lists;
    std::map<int, int> selections;
    std::map<int, int> refills;
    std::optional<bool> bSystemClose;
    int nAboutBoxes = 0;
    std::optional<int> endResult;
    std::vector<std::string> problems;
    struct CScheduled {
        std::chrono::milliseconds delay;
        std::function<void()> call;
    };
    std::vector<CScheduled> scheduled;
    std::vector<long> delays;

  private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<CWorkerEvent> m_events;
    std::size_t m_nDelivered = 0;
};

}  // namespace corvanel::test
