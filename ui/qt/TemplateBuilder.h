#pragma once

#include <QWidget>
#include <utility>
#include <vector>

#include "ui/DialogTemplate.h"
#include "ui/qt/DialogUnits.h"

/// Makes the widgets of `dialogTemplate` as children of `parent`, in template order (which is
/// also their focus order), placed by `units` and moved down by `top` pixels (a menu bar).
/// Gives each control's number with its widget, in template order.
std::vector<std::pair<int, QWidget*>> BuildControls(QWidget* parent,
                                                    const CDialogTemplate& dialogTemplate,
                                                    const CDialogUnits& units, int top);

/// Places `widgets`, made by BuildControls from `dialogTemplate` (in its order), anew by `units`
/// and `top`: after a change of the window's font.
void PlaceControls(const std::vector<QWidget*>& widgets, const CDialogTemplate& dialogTemplate,
                   const CDialogUnits& units, int top);

/// The size of a template's client area in pixels.
QSize TemplateSize(const CDialogTemplate& dialogTemplate, const CDialogUnits& units);
