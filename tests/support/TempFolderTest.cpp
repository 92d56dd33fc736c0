#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testsupport::ScopedEnvironment;
using testsupport::TempFolder;

bool updateChecksEnabled() { return testsupport::makerUpdateCheck().isEnabled(); }

TEST(TempFolder, HoldsTheUserDataForItsLifetimeOnly) {
    const ScopedEnvironment before("XDG_DATA_HOME", "/elsewhere");
    std::filesystem::path kept;
    {
        const TempFolder temp;
        kept = temp.path();
        EXPECT_EQ(std::filesystem::path(std::getenv("XDG_DATA_HOME")), temp.path());
        EXPECT_EQ(testsupport::contentOf(temp.write("a/b/c.txt", "bytes")), "bytes");
        EXPECT_TRUE(updateChecksEnabled());
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_STREQ(std::getenv("XDG_DATA_HOME"), "/elsewhere");
}

TEST(TempFolder, CanSwitchTheUpdateChecksOff) {
    const TempFolder temp(TempFolder::UpdateChecks::Off);
    EXPECT_FALSE(updateChecksEnabled());
}

}  // namespace
