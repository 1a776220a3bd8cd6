#pragma once

// Resource numbers of CorvanelGUI.exe, as the old program's resources had them. Read by the
// resource compiler too: only #defines here.
#define IDI_MAIN_ICON 127
#define IDB_ABOUT_PICTURE 136
