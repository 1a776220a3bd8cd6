// The Qt tests' main: one application object for every test, drawn offscreen, with the
// configuration and state folders and the device tree of a temporary folder so that the user's
// registry, settings and real ports are left alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    static corvanel::test::CTempDir home;
    std::filesystem::create_directories(home.Path() / "sys" / "class" / "tty");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
    setenv("XDG_STATE_HOME", (home.Path() / "state").c_str(), 1);
    setenv("CORVANEL_SYSFS_ROOT", (home.Path() / "sys").c_str(), 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
