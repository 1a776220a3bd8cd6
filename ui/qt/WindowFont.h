#pragma once

#include <QFont>

/// The window's font: 9 points of a Japanese UI font that fontconfig knows, the desktop's own
/// font when none is installed. Japanese text is never drawn as boxes where any font on the
/// machine covers it: Qt falls back per character through fontconfig.
QFont ChooseWindowFont();

/// True when some installed font covers Japanese; false means the operator's texts will show
/// as boxes, which the program reports on standard error.
bool HasJapaneseFont();
