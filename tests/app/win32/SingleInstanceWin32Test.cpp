// The one-copy rule on Windows is the named mutex of the program's name, not a file.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/SingleInstance.h"

namespace {

TEST(SingleInstanceWin32, IsTheNamedMutexOfTheProgramsName) {
    EXPECT_STREQ(kInstanceName, "CorvanelGUI");
    const HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, L"CorvanelGUI");
    if (existing != nullptr) {
        CloseHandle(existing);
        GTEST_SKIP() << "a copy of the window runs in this session";
    }
    CSingleInstance instance;
    ASSERT_EQ(instance.TryAcquire(), CSingleInstance::EResult::Acquired);
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"CorvanelGUI");
    EXPECT_NE(mutex, nullptr);
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
    EXPECT_TRUE(instance.LockPath().empty());
    EXPECT_TRUE(instance.SocketPath().empty());
    instance.Release();
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"CorvanelGUI"), nullptr);
}

}  // namespace
