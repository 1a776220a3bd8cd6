#include "ui/qt/TemplateBuilder.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "ui/qt/PortComboBox.h"

namespace {

QString Text(const CControlTemplate& control) {
    return control.pszText != nullptr ? QString::fromUtf8(control.pszText) : QString();
}

QWidget* MakeLabel(QWidget* parent, const CControlTemplate& control, Qt::Alignment alignment) {
    auto* label = new QLabel(Text(control), parent);
    // Plain text: the template's texts are shown as they stand, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(false);  // the template's own line breaks, and the place fits them
    label->setMargin(0);
    return label;
}

QWidget* MakeComboBox(QWidget* parent) {
    auto* combo = new CPortComboBox(parent);
    combo->setEditable(false);
    combo->setFocusPolicy(Qt::StrongFocus);
    return combo;
}

void PlaceComboBox(QComboBox* combo, const CControlTemplate& control, const QRect& place,
                   const CDialogUnits& units) {
    // The template's height is the opened list's: as many entries as fit in it.
    const int closed = combo->sizeHint().height();
    const int itemHeight = QFontMetrics(combo->font()).height() + 4;
    combo->setMaxVisibleItems(std::max(1, (units.Y(control.cy) - closed) / itemHeight));
    combo->setGeometry(place.x(), place.y(), place.width(), closed);
}

QWidget* MakeLogPane(QWidget* parent) {
    auto* log = new QPlainTextEdit(parent);
    log->setReadOnly(true);
    log->setUndoRedoEnabled(false);
    log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setFocusPolicy(Qt::ClickFocus);  // no tab stop, but selectable and copyable
    log->setAcceptDrops(false);           // files dropped on it go to the window
    return log;
}

QWidget* MakeControl(QWidget* parent, const CControlTemplate& control) {
    switch (control.eKind) {
        case EControlKind::Static:
            return MakeLabel(parent, control, Qt::AlignLeft);
        case EControlKind::CenteredStatic:
            return MakeLabel(parent, control, Qt::AlignHCenter);
        case EControlKind::Picture: {
            auto* picture = new QLabel(parent);
            picture->setAlignment(Qt::AlignCenter);
            return picture;
        }
        case EControlKind::Button:
        case EControlKind::DefaultButton: {
            auto* button = new QPushButton(Text(control), parent);
            button->setDefault(control.eKind == EControlKind::DefaultButton);
            button->setFocusPolicy(Qt::StrongFocus);
            return button;
        }
        case EControlKind::DropDownList:
            return MakeComboBox(parent);
        case EControlKind::LogPane:
            return MakeLogPane(parent);
        case EControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            bar->setFocusPolicy(Qt::NoFocus);
            return bar;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::pair<int, QWidget*>> BuildControls(QWidget* parent,
                                                    const CDialogTemplate& dialogTemplate,
                                                    const CDialogUnits& units, int top) {
    std::vector<std::pair<int, QWidget*>> controls;
    std::vector<QWidget*> widgets;
    for (const CControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(parent, control);
        controls.emplace_back(control.nId, widget);
        widgets.push_back(widget);
    }
    PlaceControls(widgets, dialogTemplate, units, top);
    return controls;
}

void PlaceControls(const std::vector<QWidget*>& widgets, const CDialogTemplate& dialogTemplate,
                   const CDialogUnits& units, int top) {
    for (std::size_t i = 0; i < widgets.size() && i < dialogTemplate.controls.size(); ++i) {
        const CControlTemplate& control = dialogTemplate.controls[i];
        QRect place = units.Rect(control.x, control.y, control.cx, control.cy);
        place.translate(0, top);
        if (auto* combo = qobject_cast<QComboBox*>(widgets[i])) {
            PlaceComboBox(combo, control, place, units);
        } else {
            widgets[i]->setGeometry(place);
        }
    }
}

QSize TemplateSize(const CDialogTemplate& dialogTemplate, const CDialogUnits& units) {
    return QSize(units.X(dialogTemplate.cx), units.Y(dialogTemplate.cy));
}
