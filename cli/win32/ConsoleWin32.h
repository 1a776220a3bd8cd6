#pragma once

// The console the tool writes to, on Windows: UTF-8 output shown as such, and the progress
// bar's line control sequences understood. The console belongs to whoever opened it (cmd.exe,
// PowerShell), so what the tool changes there is put back when it ends.

/// Sets the console's output code page to UTF-8 and lets the terminal sequences through on
/// each of standard output and error that is a console; nothing when neither is.
void TakeConsoleForUtf8();

/// Puts the console's code page and modes back as they were. Safe to call more than once and
/// from the console's control thread.
void GiveConsoleBack();
