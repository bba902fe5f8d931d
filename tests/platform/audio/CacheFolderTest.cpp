// Where takes are kept: made private to the user when missing, and a path
// that cannot be a folder refused with a reason that names it.
#include "platform/audio/CacheFolder.h"
#include "platform/audio/TakeFile.h"
#include "tests/support/ScopedProcessState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nivora::audio::AudioFormat;
using nivora::audio::TakeFile;

// Each test gets a fresh mkdtemp folder and points XDG_CACHE_HOME into it through cacheHome_.
class CacheFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        cacheHome_.emplace("XDG_CACHE_HOME");
        std::string base = (fs::temp_directory_path() / "nivora-cache-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so base then holds the created folder's name; a
        // null return fails the setup.
        ASSERT_TRUE(mkdtemp(base.data()));
        root_ = base;
    }
    void TearDown() override
    {
        cacheHome_.reset();
        std::error_code ignored;
        // Owner rights go back onto every entry first, so the read-only folders a test made can
        // still be removed.
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }

    std::optional<nivora::test::ScopedEnv> cacheHome_;

private:
    fs::path root_;
};

TEST_F(CacheFolder, IsMadeWithItsParentsPrivateToTheUser)
{
    // Both a and a/b are missing, so the take must create every parent as well as the nivora
    // folder.
    cacheHome_->Set((Root() / "a" / "b").string());
    std::string why;
    auto take = [&] {
        // With the umask at 0, any 0700 or 0600 seen below must come from the code's own modes.
        const nivora::test::ScopedUmask open(0); // the folders must not rely on the umask for privacy
        return TakeFile::Create(AudioFormat{}, why);
    }();
    ASSERT_TRUE(take) << why;
    // Each level is checked after masking to 07777, so file-type bits do not disturb the
    // comparison.
    for (const fs::path& folder : {Root() / "a", Root() / "a" / "b", Root() / "a" / "b" / "nivora"}) {
        struct stat info{};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    struct stat info{};
    ASSERT_EQ(stat(take->Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the take is private too";
}

TEST_F(CacheFolder, APathThatCannotBeAFolderIsRefusedByName)
{
    std::ofstream(Root() / "file") << "x";
    struct Case {
        const char* what;
        fs::path cacheHome;
        std::string why;
    };
    std::vector<Case> cases{
        {"a plain file in the folder's place", Root() / "x", (Root() / "x" / "nivora").string() + " is not a folder"},
        {"a plain file in a parent's place", Root() / "file", (Root() / "file").string() + " is not a folder"},
    };
    fs::create_directories(Root() / "x");
    std::ofstream(Root() / "x" / "nivora") << "not a folder";
    // Root ignores write permission, so the locked-parent case is added only for other users.
    if (geteuid() != 0) {
        fs::create_directories(Root() / "locked");
        fs::permissions(Root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"a parent nobody may write in", Root() / "locked",
                         "cannot create " + (Root() / "locked" / "nivora").string() + ": Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cacheHome_->Set(c.cacheHome.string());
        std::string why;
        EXPECT_FALSE(TakeFile::Create(AudioFormat{}, why));
        // The reason must match exactly: the path that failed, then why.
        EXPECT_EQ(why, c.why);
    }
}

} // namespace
