#pragma once

#include <QComboBox>
#include <functional>

/// A port list that refills itself when it opens, before its entries are shown.
class CPortComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

    /// Called as the list is about to open.
    std::function<void()> fnBeforePopup;

    void showPopup() override {
        if (fnBeforePopup) {
            fnBeforePopup();
        }
        QComboBox::showPopup();
    }
};
