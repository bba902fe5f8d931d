// Every test program starts here. gtest_discover_tests runs the binary at
// build time with no environment of ours, so the headless platform and the
// private folders are chosen here, before anything touches Qt or the disk.
#include "tests/support/ScopedTempFolder.h"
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
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Settings and temporary takes of a test run never land in the user's own
// folders: each run gets fresh ones under the system's temporary directory,
// gone when the run ends. A test program the run starts again (a death test's
// child) shares its parent's, which outlives it.
constexpr const char* kFolderVariable = "NIVORA_TEST_PRIVATE_FOLDER";

void UsePrivateFolders(const std::filesystem::path& root)
{
    if (root.empty())
        return;
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "cache");
    setenv(kFolderVariable, root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // Without a runtime folder Qt makes one in the temporary directory, which
    // would outlast the run; an empty one of its own finds no server either.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); !runtime || !*runtime) {
        std::filesystem::create_directories(root / "runtime");
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    }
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
    std::optional<nivora::test::ScopedTempFolder> ownFolder;
    const char* inherited = std::getenv(kFolderVariable);
    if (inherited && *inherited && std::filesystem::is_directory(inherited)) {
        UsePrivateFolders(inherited);
    } else {
        ownFolder.emplace("nivora-test");
        UsePrivateFolders(ownFolder->Path());
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HookReset);
    return RUN_ALL_TESTS();
}
