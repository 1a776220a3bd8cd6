#pragma once

#include <functional>
#include <string>
#include <vector>

class CSingleInstance;

/// The program's title: the caption of its message boxes.
inline constexpr const char* kProgramTitle = "CorvanelGUI";

/// What the start needs of a platform's toolkit, in the order the start calls it.
struct CStartupCallbacks {
    /// Puts the answer to --help or --version where the caller reads it (standard output).
    std::function<void(const std::string& text)> fnPrint;
    /// Starts the toolkit (the answers above need no display) and gives back the arguments it
    /// leaves to the program, without the program name. Empty: the arguments as given.
    std::function<std::vector<std::string>()> fnStartToolkit;
    /// Another copy holds the one-copy rule: ask it to bring its window to the front.
    std::function<void()> fnRaiseRunningCopy;
    /// A note for the maintainer, not the operator (standard error).
    std::function<void(const std::string& text)> fnWarn;
    /// What the platform tells the operator before the command line is judged; may be empty.
    std::function<void()> fnBeforeCheck;
    /// A message box with `text`, the error icon and an OK button, before any window exists.
    std::function<void(const std::string& text)> fnShowMessage;
    /// Opens the window and returns when it has ended.
    std::function<void()> fnRunWindow;
};

/// The program's start, the same for every view: --version and --help are answered first;
/// then the one-copy rule is taken from `instance` (a second copy asks the running one to
/// raise its window and ends with 0; a rule that cannot be had is noted and the start goes
/// on); then the command line is judged (a bad value: its message box, then -1, or -2 for a
/// missing file) and, when it passes, the window runs. The options, once accepted, change
/// nothing in the window. `arguments` are the program's, without its name.
int RunStartup(const std::vector<std::string>& arguments, CSingleInstance& instance,
               const CStartupCallbacks& callbacks);

/// The --help text.
const char* UsageText();
