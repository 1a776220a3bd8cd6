#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/CommonProc.h"
#include "ui/ControlFocus.h"
#include "ui/DialogEnvironment.h"
#include "ui/DialogView.h"

class CCommandThread;
class CVersionRegistration;
class INormalLink;

/// What happened to a control or menu item, as the platform reports it with its number.
enum class ECommandEvent {
    Clicked,    ///< a button pressed (click, Space, Enter), Escape (IDCANCEL), a menu command
    SelChange,  ///< a list's selection changed by the operator (CBN_SELCHANGE)
    DropDown,   ///< a list about to open (CBN_DROPDOWN)
};

/// Values of the template's controls that never show (the hidden controls and the update-check
/// panel). Nothing reads them but the firmware path; they are kept as the window has them.
struct CHiddenControls {
    std::vector<std::string> strDeviceEntries;  ///< list 1009
    int nDeviceSelection = -1;
    std::vector<std::string> strSeriesEntries;  ///< list 1001
    int nSeriesSelection = -1;
    bool bSeriesAreaEnabled = true;                 ///< list 1014
    bool bBlockEditEnabled = true;                  ///< edit 1025
    std::string strBlockEdit;                       ///< edit 1025
    std::string strPeStartText;                     ///< edit 1034
    std::string strPeEndText;                       ///< edit 1035
    std::vector<std::string> strHiddenPortEntries;  ///< list 1026
    int nHiddenPortSelection = -1;
    std::vector<std::string> strCheckPortEntries;  ///< list 1032
    bool bCheckPanelShown = true;                  ///< 1067, 1068, 1069, 1036, 1032, 1021, 1022
};

/// The operator window: six steps, two port lists, the update button, the version-registration
/// button, the log pane and the progress bar. It holds every decision and reaches the screen
/// only through IDialogView; the view calls the handlers on the UI thread.
class CCorvanelGUIDlg {
  public:
    CCorvanelGUIDlg(IDialogView& view, CDialogEnvironment environment);
    /// Waits for a worker that still runs (the view never lets the window end under one).
    ~CCorvanelGUIDlg();
    CCorvanelGUIDlg(const CCorvanelGUIDlg&) = delete;
    CCorvanelGUIDlg& operator=(const CCorvanelGUIDlg&) = delete;

    // Opening.

    /// Caption, target description, settings, port lists and firmware path. True when the
    /// window is open; false when the setup failed and the window was ended while opening (it
    /// must then not be shown).
    bool OnInitDialog();
    /// Target description and port number; false when memory ran out on the way.
    bool LoadSettings();
    /// Stores m_nComPort in the settings file; false (reported) when it cannot.
    bool SaveSettings();

    // Handlers.

    /// The message map: routes a control's notification or a menu command to its handler
    /// (clicks on 1020, the exit button, Escape's IDCANCEL, 1044 and menu command 32773;
    /// a choice in 1023; 1023 and 1050 opening). False when the map has no entry for it.
    bool OnCommand(int id, ECommandEvent event);

    /// Button 1020 (a click or a key): starts a write after its checks, or asks the running one
    /// to stop. During a write, a press within the desktop's double-click interval of the press
    /// that started it is the second half of a double-click and does nothing.
    void OnFirmwareUpdate();
    /// A choice in list 1023: its port number becomes the next write's and is saved at once.
    void OnSelchangeComPort();
    /// List 1023 opening: refilled from the present ports before it shows.
    void OnDropdownComPort();
    /// List 1050 opening: 1026 and 1050 refilled from the present ports before it shows.
    void OnDropdownRegistrationPort();
    /// Button 1044: the version registration.
    void OnVersionRegistration();
    /// Files dropped onto the window: the first becomes the firmware file of the next write.
    void OnDropFiles(const std::vector<std::string>& paths);
    /// A worker's message (WM_CMD_PROGRESS … WM_CMD_COMERROR); other messages are ignored.
    void WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    /// The exit button: ends the window without saving.
    void OnExitButton();
    /// Escape: ends the window without saving, never while a worker runs.
    void OnCancel();
    /// The window manager's close: saves the port and ends, never while a worker runs.
    void OnClose();
    /// A request from outside the window to end the program: a stop signal, the desktop
    /// session ending. A running write is asked to stop before its next frame and the window
    /// ends once its end message was handled (logged, recorded and the port stored as after
    /// every write); a running registration is let finish (a few seconds at most, its reset
    /// included) and the window ends after it; an idle window ends at once as a close does.
    void OnQuitRequest();
    /// Menu command "&バージョン情報": the version-information box.
    void OnVersionInfo();
    /// A system command; true when it was this window's own (0x0010: the box), false when the
    /// platform's default handling should take it.
    bool OnSysCommand(unsigned id);

    /// TRUE: the idle look; FALSE: the writing look.
    void EnableControls(bool enable);
    /// Refills the port lists of `target`: 0 list 1023; 1 lists 1026 and 1050 (sorted);
    /// any other value list 1032. No entry is selected afterwards.
    void RefreshPortList(int target);
    /// Appends `text` to the log pane as it is.
    void AppendLog(const std::string& text);

    /// True while a worker runs (writing or stop requested) or a registration runs: the window
    /// must not end.
    bool IsBusy() const { return m_pCommandThread != nullptr || m_pRegistration != nullptr; }
    /// True once the program was asked to end (OnQuitRequest).
    bool IsQuitRequested() const { return m_bQuitRequested; }
    /// True while a version registration runs.
    bool IsRegistering() const { return m_pRegistration != nullptr; }
    /// The firmware file the next write takes.
    const std::string& GetFirmwarePath() const { return m_strFirmwarePath; }
    /// The entries a list holds, as the dialog put them there.
    const std::vector<std::string>& GetListEntries(int id) const;
    /// Values of the hidden controls.
    const CHiddenControls& GetHiddenControls() const { return m_hidden; }

    // Members shared with the write and the settings.

    int m_nComPort = 0;                 ///< n of COMn of the next write; 0 means none
    char m_szModuleDir[kMaxPath] = {};  ///< the program's folder, with a trailing separator
    std::atomic<int> m_bWriting{0};     ///< 1 while a write runs; 0 there asks the worker to stop
    int m_bInitialized = 0;             ///< 0 when the target description could not be set up
    bool m_bQuitRequested = false;      ///< the window ends as soon as nothing runs
    std::unique_ptr<CCommandThread> m_pCommandThread;          ///< the running worker, if any
    std::chrono::steady_clock::time_point m_timeStart{};       ///< start of the last write
    std::chrono::steady_clock::time_point m_timeStartPress{};  ///< the press that started it
    std::chrono::seconds m_timeElapsed{0};                     ///< duration of the last write

    // The target description.

    std::string m_strDevice;
    std::string m_strSeries;
    int m_nRomSizeKB = 0;
    std::uint32_t m_dwRomStart = 0;  ///< ROM area, inclusive
    std::uint32_t m_dwRomEnd = 0;
    std::uint32_t m_dwPeStart = 0;  ///< write window, inclusive
    std::uint32_t m_dwPeEnd = 0;
    std::vector<std::string> m_strDeviceList;
    std::vector<std::string> m_strSeriesKeys;
    std::vector<std::string> m_strSeriesNames;

    // Values the data exchange moves.

    int m_nCheckPeAccess = 0;               ///< check box 1031
    int m_nCheckIgnoreError = 0;            ///< check box 1033
    int m_nCheckDebug = 0;                  ///< check box 1038
    int m_nRadioMode = -1;                  ///< radio group 1010, 1011, 1039
    std::string m_strPercent;               ///< static 1029
    std::string m_strRomSize;               ///< static 1030
    std::string m_strRomAddress;            ///< static 1004
    std::string m_strDebugLabel;            ///< static 1015
    int m_nHiddenPortIndex = 0;             ///< list 1026's selection
    std::string m_strComPortName;           ///< text of list 1023
    std::string m_strRegistrationPortName;  ///< text of list 1050
    std::string m_strCheckPortName;         ///< text of list 1032

  private:
    void InitDialogData();
    /// false: controls to members; true: members to controls.
    void UpdateData(bool bLoad);
    void SelectByPrefix(int id, const std::string& text);
    void EndOfWrite();
    void RecordRun(const CRunRecord& record);
    void EnableRegistrationControls(bool enable);
    void RegistrationStep(bool done, std::chrono::milliseconds wait);
    bool StartWorker();

    IDialogView& m_view;
    CControlFocus m_focus{m_view};  ///< the controls the dialog disabled, and the focus
    CDialogEnvironment m_env;
    CHiddenControls m_hidden;
    std::string m_strFirmwarePath;                          ///< edit 1007
    std::vector<std::string> m_strComPortEntries;           ///< list 1023
    std::vector<std::string> m_strRegistrationPortEntries;  ///< list 1050
    std::unique_ptr<INormalLink> m_pRegistrationLink;       ///< port of the running registration
    std::unique_ptr<CVersionRegistration> m_pRegistration;  ///< the running registration
    std::string m_strRegistrationPort;  ///< the port name the running registration uses
    std::chrono::steady_clock::time_point m_timeRegistrationStart{};
};
