#include "ui/StartupNotices.h"

std::string MissingJapaneseFontNotice() {
    const std::string package = kJapaneseFontPackage;
    return "No Japanese font is installed, so the texts of this window show as empty boxes.\n\n"
           "Install the package " +
           package + " (for example: sudo apt install " + package +
           "), then start CorvanelGUI again.";
}
