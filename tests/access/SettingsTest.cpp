/*
 * Writes small settings files with chosen permission bits, loads them through Core::Settings, and
 * checks either the values taken over or the error text. A fresh object answers with the built-in
 * defaults until a load succeeds. The files go to the test temp directory under fixed names, so
 * each refused case overwrites the one before it.
 */
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

std::string WriteSettings(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = ::testing::TempDir() + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode changes and the file is loaded.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
}

}  // namespace

TEST(Settings, DefaultsAndAProtectedFile) {
    Core::Settings s;
    EXPECT_EQ(s.ProbeKey(), Core::AccessKey::FromText(Core::SettingDefaults::kProbeKey));
    EXPECT_EQ(s.ManagementKey(), Core::AccessKey::FromText(Core::SettingDefaults::kManagementKey));
    EXPECT_NE(s.ProbeKey(), s.ManagementKey());

    const std::string path = WriteSettings("kiln-settings", R"(# keys of this site
ProbeKey = abc
ManagementKey =
NonFibreAdapterMinimumSubsystemId = 0x00010002
)",
                                           0600);
    std::string error;
    ASSERT_TRUE(s.LoadFile(path, error)) << error;
    EXPECT_EQ(s.ProbeKey(), Core::AccessKey::FromText("abc"));
    // "abc" fills bytes 0 to 2, which makes byte 3 the first one of padding.
    EXPECT_EQ(s.ProbeKey().Bytes()[3], 0) << "zero-padded";
    // A name with nothing after the equals sign is accepted and empties the key instead of leaving
    // the default.
    EXPECT_TRUE(s.ManagementKey().IsEmpty());
    EXPECT_EQ(s.NonFibreAdapterMinimumSubsystemId(), 0x00010002u);
}

TEST(Settings, RefusedFilesChangeNothingAndNeverShowAKey) {
    struct Case {
        const char* what;
        const char* text;
        mode_t mode;
        const char* message;
    };
    // s3cretXY is exactly 8 characters, so it passes the length limit and its rows fail for their
    // own reason; s3cretXYZ has 9. 0x1FFFFFFFF needs 33 bits.
    const std::vector<Case> cases = {
        {"readable by others", "ProbeKey = s3cretXY\n", 0644, "readable by its owner only"},
        {"writable by group", "ProbeKey = s3cretXY\n", 0620, "readable by its owner only"},
        {"key too long", "ProbeKey = s3cretXYZ\n", 0600, "line 1: ProbeKey must be at most 8 characters"},
        {"unknown name", "ProbeKey = s3cretXY\nProbeKye = s3cretXY\n", 0600, "line 2: unknown setting"},
        {"no equals sign", "\n\nProbeKey s3cretXY\n", 0600, "line 3: expected Name = value"},
        {"bad number", "NonFibreAdapterMinimumSubsystemId = 0x1FFFFFFFF\n", 0600, "must be a 32-bit number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteSettings("kiln-settings-bad", c.text, c.mode);
        Core::Settings s;
        std::string error;
        EXPECT_FALSE(s.LoadFile(path, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << "the key leaked into: " << error;
        EXPECT_EQ(s.ProbeKey(), Core::AccessKey::FromText(Core::SettingDefaults::kProbeKey));
    }
    Core::Settings s;
    std::string error;
    EXPECT_FALSE(s.LoadFile(::testing::TempDir(), error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}
