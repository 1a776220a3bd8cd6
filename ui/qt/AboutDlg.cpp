#include "ui/qt/AboutDlg.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "ui/ControlIds.h"
#include "ui/qt/TemplateBuilder.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromUtf8(AboutBoxTemplate().pszCaption));
    const CDialogUnits units = CDialogUnits::ForTemplate(font(), AboutBoxTemplate());
    for (const auto& [id, widget] : BuildControls(this, AboutBoxTemplate(), units, 0)) {
        if (auto* button = qobject_cast<QPushButton*>(widget);
            button != nullptr && id == ID_DIALOG_OK) {
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
            button->setFocus();
        } else if (auto* label = qobject_cast<QLabel*>(widget);
                   label != nullptr && label->text().isEmpty()) {
            // The picture shows at its own size, centred on the place the template gives it;
            // its words say what it shows, for those who cannot see it.
            const QPixmap picture(QStringLiteral(":/res/about-panel.png"));
            label->setPixmap(picture);
            label->setAccessibleName(QStringLiteral("ステージコントローラ"));
            const QRect place = label->geometry();
            label->setGeometry(
                QRect(QPoint(0, 0), picture.size())
                    .translated(place.center() - QRect(QPoint(0, 0), picture.size()).center()));
        }
    }
    setFixedSize(TemplateSize(AboutBoxTemplate(), units));
}
