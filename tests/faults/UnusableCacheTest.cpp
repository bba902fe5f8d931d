// The folder the takes are kept in cannot be used: a plain file has its
// name, or (for a user who is not root) nobody may write in it. The device
// cannot open without a take, so the program says so: at arming, through the
// probe, and at the start second, with "作成の失敗", when the folder went bad
// after arming. One line on stderr names the path and the reason. Nothing is
// recorded into nowhere, and no save later fails for a reason nobody heard.
#include "platform/audio/CacheFolder.h"
#include "tests/faults/TakeFixture.h"

#include <algorithm>
#include <fstream>

namespace nivora::faults {
namespace {

constexpr char kFormatRefused[] = "このコンピュータはこの設定をサポートしません。\n再設定してください。";
constexpr char kCreateFailed[] = "作成の失敗";

class UnusableCacheTest : public TakeTest {
protected:
    void SetUp() override
    {
        TakeTest::SetUp();
        cacheHome_.emplace("XDG_CACHE_HOME", (scratch_.Path() / "cache").string());
        std::filesystem::create_directories(scratch_.Path() / "cache");
        std::filesystem::create_directories(scratch_.Path() / "recordings");
    }
    void TearDown() override
    {
        TakeTest::TearDown();
        std::error_code ignored;
        std::filesystem::permissions(Cache(), std::filesystem::perms::owner_all, ignored);
        cacheHome_.reset();
    }

    std::filesystem::path Cache() const { return audio::TakeCacheFolder(); }
    std::filesystem::path Recordings() const { return scratch_.Path() / "recordings"; }

    // The cache folder made unusable as the case says.
    void Spoil(bool plainFile)
    {
        std::error_code ignored;
        std::filesystem::remove_all(Cache(), ignored);
        if (plainFile) {
            std::ofstream(Cache()) << "not a folder";
        } else {
            std::filesystem::create_directories(Cache());
            std::filesystem::permissions(Cache(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
    }

    void Arm()
    {
        FillTimes({"10", "0", "0", "10", "0", "5"});
        FillFormat(Recordings().c_str(), "8000", "16", "モノラル");
        Reserve();
    }

    ScratchFolder scratch_;
    std::optional<test::ScopedEnv> cacheHome_;
};

TEST_F(UnusableCacheTest, TheUserIsToldAtArmingOrAtTheStartSecond)
{
    const char* fault = "an unusable cache folder";
    UseCounterSignal(std::nullopt);
    struct Case {
        const char* what;
        bool plainFile;
        const char* stderrSays;
    };
    std::vector<Case> cases{{"a plain file in its place", true, "is not a folder"}};
    if (geteuid() != 0)
        cases.push_back({"no permission to write in it", false, "Permission denied"});
    std::string did;
    bool passed = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At arming: the probe cannot open, so the reservation is refused.
        Spoil(c.plainFile);
        const std::size_t seen = user.Boxes().size();
        user.Answer(IDOK);
        testing::internal::CaptureStderr();
        Arm();
        const std::string said = testing::internal::GetCapturedStderr();
        const bool refusedAtArming = user.Boxes().size() == seen + 1 && user.Boxes()[seen].text == kFormatRefused
            && !dlg.IsTimerRunning(ID_CLOCK_TIMER);
        const bool explained = said.find(Cache().string()) != std::string::npos
            && said.find(c.stderrSays) != std::string::npos && std::count(said.begin(), said.end(), '\n') == 1;
        EXPECT_TRUE(refusedAtArming);
        EXPECT_TRUE(explained) << said;

        // Spoilt after arming: the start second cannot open the device.
        std::error_code ignored;
        std::filesystem::permissions(Cache(), std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(Cache(), ignored);
        Arm();
        ASSERT_TRUE(dlg.IsTimerRunning(ID_CLOCK_TIMER));
        Spoil(c.plainFile);
        user.Answer(IDOK).Answer(IDOK); // "作成の失敗", then the format command that found no device
        testing::internal::CaptureStderr();
        TickAt(LocalTime(10, 0, 0));
        testing::internal::GetCapturedStderr();
        const bool toldAtStart = user.Boxes().size() == seen + 3 && user.Boxes()[seen + 1].text == kCreateFailed;
        EXPECT_TRUE(toldAtStart);
        EXPECT_EQ(mci::OpenMciDeviceCount(), 0u) << "nothing records into nowhere";
        passed = passed && refusedAtArming && explained && toldAtStart && mci::OpenMciDeviceCount() == 0;
        did += std::string(did.empty() ? "" : "; ") + c.what + ": "
            + (refusedAtArming ? "arming refused with the format box" : "arming NOT refused")
            + (explained ? ", stderr names the folder" : ", NO line on stderr") + "; spoilt after arming: "
            + (toldAtStart ? "\"作成の失敗\" at the start second" : "NO \"作成の失敗\"");

        // The stop button, and no save of a take that never began, for the
        // next case.
        user.Answer(IDYES).Answer(IDNO);
        test::Click(dlg, IDC_STOP);
        EXPECT_FALSE(dlg.IsTimerRunning(ID_CLOCK_TIMER));
    }
    if (geteuid() == 0)
        did += "; (no-permission case not tried: root may write anywhere)";
    RecordFault(fault, did, "nothing captured; the user is told before the take would start", passed);
}

} // namespace
} // namespace nivora::faults
