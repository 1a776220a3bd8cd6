#pragma once

#include <QDialog>

/// The version-information box: the controller's picture, the program's name, the firmware
/// version and date it installs, and the legal notice. OK, Escape and the close box end it.
class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
