// A test run leaves nothing in the temporary directory: CI's machine keeps
// /tmp between runs, and each test is a process of its own. This program is
// started again, as ctest starts it, with a temporary directory of its own,
// and that directory must be empty once the run ends, a death test's child
// (which runs this program once more) included.
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the run being watched does: writes into its settings and cache
// folders, makes one unwritable (as the tests of refused writes do), and has
// a death test's child write its settings too. Run only as that child.
TEST(TestRunFolders, DISABLED_ChildWritesItsPrivateFolders)
{
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const char* folder = std::getenv(variable);
        ASSERT_TRUE(folder && *folder) << variable;
        const fs::path locked = fs::path(folder) / "locked";
        fs::create_directories(locked / "inside");
        std::ofstream(locked / "inside" / "settings.ini") << "[Nivora]\n";
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "child.ini") << "[Nivora]\n";
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(TestRunFolders, NothingIsLeftInTheTemporaryDirectory)
{
    // The path itself, not a name: the death test's child is started by it.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    nivora::test::ScopedTempFolder temp("nivora-run-folders");
    ASSERT_FALSE(temp.Path().empty());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", temp.Path().c_str(), 1);
        // A run started by ctest inherits no folder of another run.
        unsetenv("NIVORA_TEST_PRIVATE_FOLDER");
        execl(self.c_str(), self.c_str(), "--gtest_filter=TestRunFolders.DISABLED_ChildWritesItsPrivateFolders",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the watched run failed (status " << status << ")";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
}

} // namespace
