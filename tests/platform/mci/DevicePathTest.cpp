// How a path written for the original platform names a file here.
#include "platform/mci/DevicePath.h"

#include <gtest/gtest.h>

namespace {

using nivora::mci::MapDevicePath;

// The drive letter C, in either case, stands for the home folder given as the second argument, and
// every backslash becomes a slash. For example, "C:\\a.wav" with home "/home/u" gives "/home/u"
// followed by "/a.wav". A bare "C:" gives the home itself. Any other letter gives no path. A path
// without a letter keeps its text, with only the separators turned, and "1:" is not taken as a
// drive.
TEST(DevicePath, MapsSeparatorsAndTheHomeDrive)
{
    const struct {
        const char* path;
        // nullopt means the path names no file here.
        std::optional<std::string> mapped;
    } cases[] = {
        {"C:\\rec\\25_1211_1830_00.wav", "/home/u/rec/25_1211_1830_00.wav"},
        {"c:/rec/a.wav", "/home/u/rec/a.wav"},
        {"C:\\a.wav", "/home/u/a.wav"},
        {"c:\\", "/home/u/"},
        {"C:", "/home/u"},
        {"C:a.wav", "/home/u/a.wav"},
        {"C:\\rec\\sub dir\\x y.wav", "/home/u/rec/sub dir/x y.wav"},
        {"C:\\\xe9\x8c\xb2\xe9\x9f\xb3\\a.wav", "/home/u/\xe9\x8c\xb2\xe9\x9f\xb3/a.wav"},
        {"D:\\rec\\a.wav", std::nullopt},
        {"z:a.wav", std::nullopt},
        {"/tmp/rec/a.wav", "/tmp/rec/a.wav"},
        {"\\tmp\\rec\\a.wav", "/tmp/rec/a.wav"},
        {"\\25_1211_1830_00.wav", "/25_1211_1830_00.wav"},
        {"rec\\a.wav", "rec/a.wav"},
        {"1:\\a.wav", "1:/a.wav"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The trace names the input path, so a failing row can be found among the others.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MapDevicePath(c.path, "/home/u"), c.mapped);
    }
}

// With an empty home, a C: path cannot be mapped, while a path without a drive letter still maps
// as usual.
TEST(DevicePath, TheHomeDriveNeedsAHome)
{
    EXPECT_EQ(MapDevicePath("C:\\a.wav", ""), std::nullopt);
    EXPECT_EQ(MapDevicePath("/a.wav", ""), "/a.wav");
}

} // namespace
