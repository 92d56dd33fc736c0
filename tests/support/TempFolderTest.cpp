#include "tests/support/TempFolder.h"

#include "platform/Files.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnvironment;
using testsupport::TempFolder;

bool updateChecksEnabled() { return testsupport::makerUpdateCheck().isEnabled(); }

TEST(TempFolder, HoldsTheUserDataForItsLifetimeOnly) {
#ifndef _WIN32
    const ScopedEnvironment before("XDG_DATA_HOME", "/elsewhere");
#endif
    const std::filesystem::path dataBefore = platform::localAppDataFolder();
    std::filesystem::path kept;
    {
        const TempFolder temp;
        kept = temp.path();
        EXPECT_EQ(platform::localAppDataFolder(), temp.path());
        EXPECT_EQ(testsupport::contentOf(temp.write("a/b/c.txt", "bytes")), "bytes");
        EXPECT_TRUE(updateChecksEnabled());
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(platform::localAppDataFolder(), dataBefore);
}

TEST(TempFolder, CanSwitchTheUpdateChecksOff) {
    const TempFolder temp(TempFolder::UpdateChecks::Off);
    EXPECT_FALSE(updateChecksEnabled());
}

}  // namespace
