// Every test program starts here. gtest_discover_tests runs the binary at
// build time with no environment of ours, so the headless platform and the
// private folders are chosen here, before anything touches Qt or the disk.
#include "tests/support/TestHooks.h"
#ifdef NIVORA_TEST_ON_X
#include "tests/support/PrivateXServer.h"
#endif

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Settings and temporary takes of a test run never land in the user's own
// folders: each run gets fresh ones under the system's temporary directory.
void UsePrivateFolders()
{
    std::string base = std::filesystem::temp_directory_path() / "nivora-test-XXXXXX";
    if (!mkdtemp(base.data()))
        return;
    const std::filesystem::path root(base);
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "cache");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // Nor do its reservations hold off the suspend of the desktop it runs
    // on: no bus answers here; the tests of that start buses of their own.
    const std::string noBus = "unix:path=" + (root / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
}

// No test inherits the hooks another test installed: every process-wide hook
// is back at its product default before each test and after it.
class HookReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { nivora::test::ResetTestHooks(); }
    void OnTestEnd(const ::testing::TestInfo&) override { nivora::test::ResetTestHooks(); }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef NIVORA_TEST_ON_X
    // A real X server of the run's own; listing the tests needs none.
    nivora::test::PrivateXServer x;
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (!listing) {
        std::string why;
        if (!x.Start(why)) {
            std::fprintf(stderr, "cannot start an X server: %s\n", why.c_str());
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", x.Display().c_str(), 1);
    }
#endif
    UsePrivateFolders();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HookReset);
    return RUN_ALL_TESTS();
}
