#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/app/AppProbe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;
using corvanel::test::RunAppProbe;
using EResult = CSingleInstance::EResult;

/// A rule of a name no other test uses (tests run side by side, and a mutex is seen by every
/// process of the session), with the lock file's folder a private one of the test (Linux).
class SingleInstanceRuleTest : public ::testing::Test {
  protected:
    SingleInstanceRuleTest() {
        fs::create_directory(m_root.Path() / "run");
        fs::permissions(m_root.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    static std::string FreshName() {
        std::random_device random;
        return "CorvanelGUI-test-" + std::to_string(random()) + std::to_string(random());
    }
    CTempDir m_root;
    CScopedEnv m_runtime{"XDG_RUNTIME_DIR", (m_root.Path() / "run").string()};
    CScopedEnv m_config{"XDG_CONFIG_HOME", (m_root.Path() / "config").string()};
    const std::string m_strName = FreshName();
};

TEST_F(SingleInstanceRuleTest, SecondHolderInTheSameProcessFindsItHeldElsewhere) {
    CSingleInstance first(m_strName);
    ASSERT_EQ(first.TryAcquire(), EResult::Acquired);
    EXPECT_TRUE(first.IsHeld());

    CSingleInstance second(m_strName);
    std::string error;
    EXPECT_EQ(second.TryAcquire(&error), EResult::HeldElsewhere);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(first.IsHeld());

    CSingleInstance other(m_strName + "-other");
    EXPECT_EQ(other.TryAcquire(), EResult::Acquired);
}

TEST_F(SingleInstanceRuleTest, ReleasedWhenTheObjectGoesOrOnRelease) {
    {
        CSingleInstance first(m_strName);
        ASSERT_EQ(first.TryAcquire(), EResult::Acquired);
    }
    CSingleInstance second(m_strName);
    ASSERT_EQ(second.TryAcquire(), EResult::Acquired);
    second.Release();
    EXPECT_FALSE(second.IsHeld());
    CSingleInstance third(m_strName);
    EXPECT_EQ(third.TryAcquire(), EResult::Acquired);
}

TEST_F(SingleInstanceRuleTest, AnotherProgramFindsItHeldUntilItIsGivenUp) {
    CSingleInstance mine(m_strName);
    ASSERT_EQ(mine.TryAcquire(), EResult::Acquired);
    EXPECT_EQ(RunAppProbe({"instance", m_strName}), corvanel::test::kProbeHeld);
    mine.Release();
    EXPECT_EQ(RunAppProbe({"instance", m_strName}), 0);
}

// A copy that ends without giving the rule up (a crash) leaves nothing that blocks the next.
TEST_F(SingleInstanceRuleTest, AProgramThatEndsHoldingItLeavesItFree) {
    ASSERT_EQ(RunAppProbe({"instance", m_strName, "exit-holding"}), 0);
    CSingleInstance mine(m_strName);
    EXPECT_EQ(mine.TryAcquire(), EResult::Acquired);
}

}  // namespace
