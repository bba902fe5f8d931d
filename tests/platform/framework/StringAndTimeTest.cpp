#include "platform/framework/CString.h"
#include "platform/framework/CTime.h"
#include "platform/framework/Clock.h"
#include "tests/support/ScopedProcessState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>
#include <cstring>
#include <optional>

namespace {

TEST(CString, ComparesWholeStringsByteForByte)
{
    EXPECT_TRUE(CString("ステレオ") == "ステレオ");
    EXPECT_FALSE(CString("ステレオ ") == "ステレオ");
    EXPECT_FALSE(CString("Hz") == "hz");
    EXPECT_TRUE(CString("8") != "8 ");
    EXPECT_TRUE(CString() == "");
    EXPECT_TRUE(CString(nullptr).IsEmpty());
}

TEST(CString, CutsAndJoinsBytesWithClampedRanges)
{
    const CString s("abcdef");
    EXPECT_EQ(s.Left(2), "ab");
    EXPECT_EQ(s.Left(99), "abcdef");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Mid(4), "ef");
    EXPECT_EQ(s.Mid(2, 2), "cd");
    EXPECT_EQ(s.Mid(9, 2), "");
    EXPECT_EQ(CString("a") + "b" + CString("c") + 'd', "abcd");
    EXPECT_EQ(CString("日本").GetLength(), 6);
}

TEST(CString, FormatsLikePrintf)
{
    CString s;
    s.Format("%d|%s|%05.1f", -42, "x", 3.14159);
    EXPECT_EQ(s, "-42|x|003.1");
    s.Format("%s", std::string(10000, 'z').c_str());
    EXPECT_EQ(s.GetLength(), 10000);
}

class LocalZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_zone.emplace("TZ", "JST-9");
        tzset();
    }
    void TearDown() override
    {
        m_zone.reset();
        tzset();
        nivora::SetClockForTesting({});
    }

private:
    std::optional<nivora::test::ScopedEnv> m_zone;
};

TEST_F(LocalZone, TimeGivesLocalPartsAndFormats)
{
    const CTime t(984661507);  // 2001-03-15 13:05:07 UTC, 22:05:07 in JST
    EXPECT_EQ(t.GetHour(), 22);
    EXPECT_EQ(t.GetMinute(), 5);
    EXPECT_EQ(t.GetSecond(), 7);
    EXPECT_EQ(t.GetYear(), 2001);
    EXPECT_EQ(t.Format("%y_%m%d_%H%M_%S"), "01_0315_2205_07");
    EXPECT_EQ(t.Format(""), "");
}

TEST_F(LocalZone, CurrentTimeComesFromTheClockSeam)
{
    nivora::SetClockForTesting([] { return time_t{ 984661507 }; });
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 984661507);
    nivora::SetClockForTesting({});
    const time_t now = time(nullptr);
    EXPECT_LE(std::llabs(static_cast<long long>(CTime::GetCurrentTime().GetTime() - now)), 2);
}

} // namespace

namespace {

TEST_F(LocalZone, ReadingTheClockFollowsAChangedZone)
{
    nivora::SetClockForTesting([] { return time_t{ 984661507 }; });  // 13:05:07 UTC
    EXPECT_EQ(CTime::GetCurrentTime().GetHour(), 22);
    setenv("TZ", "EST5", 1);  // changed behind the program's back, no tzset()
    EXPECT_EQ(CTime::GetCurrentTime().GetHour(), 8);
}

// The program does not look TZ up at every reading: it notices that the
// environment moved. Every way setenv(), putenv() and unsetenv() move it,
// each step read before the C library is asked (which would apply the zone
// for us), against what the library then says.
TEST_F(LocalZone, ReadingTheClockFollowsTzWhateverMovedTheEnvironment)
{
    nivora::SetClockForTesting([] { return time_t{ 984661507 }; });  // 13:05:07 UTC
    nivora::test::ScopedEnv before("NIVORA_ZONE_TEST_BEFORE", std::nullopt), after("NIVORA_ZONE_TEST_AFTER", std::nullopt);
    static char jstEntry[] = "TZ=JST-9";
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        {"another variable appended", [&] { after.Set("1"); }},
        {"TZ replaced", [] { setenv("TZ", "EST5", 1); }},
        {"TZ removed", [] { unsetenv("TZ"); }},
        {"TZ appended at the end", [] { setenv("TZ", "UTC0", 1); }},
        {"a variable before TZ removed", [&] { after.Set(std::nullopt); }},
        {"TZ put", [] { putenv(jstEntry); }},
        {"TZ removed again, a variable appended", [&] {
             unsetenv("TZ");
             before.Set("1");
             after.Set("1");
         }},
        {"without TZ, a variable removed and TZ appended", [&] {
             before.Set(std::nullopt);
             setenv("TZ", "EST5", 1);
         }},
        {"TZ removed; then the last variable removed and TZ appended", [&] {
             unsetenv("TZ");
             CTime::GetCurrentTime();
             after.Set(std::nullopt);
             setenv("TZ", "UTC0", 1);
         }},
        {"TZ set back to a value it had", [] { setenv("TZ", "JST-9", 1); }},
    };
    EXPECT_EQ(CTime::GetCurrentTime().GetHour(), 22);
    for (const auto& step : steps) {
        step.change();
        const int read = CTime::GetCurrentTime().GetHour();
        tzset();
        const time_t moment = 984661507;
        tm parts{};
        localtime_r(&moment, &parts);
        EXPECT_EQ(read, parts.tm_hour) << step.step;
    }
    setenv("TZ", "JST-9", 1); // not the entry put above, which is this test's
}

// A tick compares the hour, minute and second of one reading and names the
// take after it: all of them must be the local time of the moment it was
// read, even if the zone changes before the last part is asked for.
TEST_F(LocalZone, OneReadingKeepsTheZoneItWasReadIn)
{
    nivora::SetClockForTesting([] { return time_t{ 984661507 }; });  // 13:05:07 UTC
    const CTime now = CTime::GetCurrentTime();
    setenv("TZ", "EST5", 1);
    tzset();
    const CTime copy = now;
    EXPECT_EQ(now.GetHour(), 22);
    EXPECT_EQ(copy.GetHour(), 22);
    EXPECT_EQ(now.Format("%H%M%S"), "220507");
    EXPECT_EQ(CTime::GetCurrentTime().Format("%H%M%S"), "080507");
    EXPECT_EQ(CTime(984661507).GetHour(), 8);  // a moment not yet read: the zone of now
}

} // namespace

namespace {

namespace fs = std::filesystem;

const fs::path kTokyo = "/usr/share/zoneinfo/Asia/Tokyo", kNewYork = "/usr/share/zoneinfo/America/New_York";

// With TZ unset the rules come from /etc/localtime. A test gives its thread
// (and the threads it starts) a private /etc, a mount namespace of its own
// (root only), so that the program's zone can change for real without
// touching the machine's. Its localtime starts as Tokyo's rules; rules/
// holds "tokyo" and "newyork".
class PrivateZoneFile {
public:
    // Empty once in place, else why not.
    std::string SetUp(bool linked)
    {
        if (!fs::exists(kTokyo) || !fs::exists(kNewYork))
            return "tzdata is not installed";
        dir_ = fs::temp_directory_path() / ("nivora-zone-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "etc");
        fs::create_directories(dir_ / "rules");
        fs::copy_file(kTokyo, Rules("tokyo"));
        fs::copy_file(kNewYork, Rules("newyork"));
        const fs::path zone = dir_ / "etc" / "localtime";
        if (linked)
            fs::create_symlink(Rules("tokyo"), zone);
        else
            fs::copy_file(kTokyo, zone);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount((dir_ / "etc").c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0)
            return std::string("no private mount of /etc here (root only): ") + std::strerror(errno);
        mounted_ = true;
        return {};
    }
    ~PrivateZoneFile()
    {
        if (mounted_)
            umount2("/etc", MNT_DETACH);
        tzset();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    fs::path Rules(const char* name) const { return dir_ / "rules" / name; }
    // A new link renamed over the old one, as timedatectl does.
    void LinkTo(const char* name) const
    {
        fs::create_symlink(Rules(name), "/etc/localtime.new");
        fs::rename("/etc/localtime.new", "/etc/localtime");
    }

private:
    fs::path dir_;
    bool mounted_ = false;
};

// The ways a system changes the zone under a running program: a new link
// renamed over the old one (as timedatectl does), the file rewritten where it
// is, the link made afresh to point elsewhere.
enum class Change { RenamedOver, RewrittenInPlace, LinkedElsewhere };

class ZoneFileChange : public ::testing::TestWithParam<Change> {};

TEST_P(ZoneFileChange, TheNextReadingAfterTheLoopRanFollowsIt)
{
    PrivateZoneFile zone;
    if (const std::string why = zone.SetUp(GetParam() != Change::RewrittenInPlace); !why.empty())
        GTEST_SKIP() << why;
    nivora::test::ScopedEnv tz("TZ", std::nullopt);
    nivora::SetClockForTesting([] { return time_t{ 984661507 }; });  // 13:05:07 UTC
    EXPECT_EQ(CTime::GetCurrentTime().GetHour(), 22);

    const fs::path etcZone = "/etc/localtime";
    switch (GetParam()) {
    case Change::RenamedOver: zone.LinkTo("newyork"); break;
    case Change::RewrittenInPlace: {
        const auto before = fs::last_write_time(etcZone);
        fs::copy_file(kNewYork, etcZone, fs::copy_options::overwrite_existing);
        // The C library tells a rewritten file by its time, in whole
        // seconds; a real change comes later than this test's.
        fs::last_write_time(etcZone, before + std::chrono::seconds(10));
        break;
    }
    case Change::LinkedElsewhere:
        fs::remove(etcZone);
        fs::create_symlink(zone.Rules("newyork"), etcZone);
        break;
    }
    // The change reaches the program through its loop, as between ticks.
    int hour = 22;
    for (QDeadlineTimer deadline(20000); hour != 8 && !deadline.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        hour = CTime::GetCurrentTime().GetHour();
    }
    EXPECT_EQ(hour, 8);  // 08:05:07 EST
    nivora::SetClockForTesting({});
}

INSTANTIATE_TEST_SUITE_P(Ways, ZoneFileChange,
                         ::testing::Values(Change::RenamedOver, Change::RewrittenInPlace, Change::LinkedElsewhere),
                         [](const auto& info) {
                             switch (info.param) {
                             case Change::RenamedOver: return "RenamedOver";
                             case Change::RewrittenInPlace: return "RewrittenInPlace";
                             default: return "LinkedElsewhere";
                             }
                         });

// Take recovery names its files on a thread of its own while the dialog's
// thread reads the clock. The zone file moves between two zones over and
// over under readings on four other threads: every reading is the local time
// of one zone or the other, the dialog's thread follows each change once its
// loop has run, and nothing the dialog's thread owns is touched elsewhere.
TEST(ZoneAcrossThreads, ReadingsOnOtherThreadsRaceZoneChangesSafely)
{
    PrivateZoneFile zone;
    if (const std::string why = zone.SetUp(true); !why.empty())
        GTEST_SKIP() << why;
    static std::atomic<int> warnings{0};
    warnings = 0;
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            ++warnings;
        if (previous)
            previous(type, context, text);
    });
    {
        nivora::test::ScopedEnv tz("TZ", std::nullopt);
        nivora::SetClockForTesting([] { return time_t{ 984661507 }; }); // 13:05:07 UTC
        ASSERT_EQ(CTime::GetCurrentTime().GetHour(), 22);

        std::atomic<bool> stop{false};
        std::atomic<int> readings{0}, wrong{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i) {
            readers.emplace_back([&] {
                while (!stop) {
                    const int hour = CTime::GetCurrentTime().GetHour();
                    if (hour != 22 && hour != 8)
                        ++wrong;
                    ++readings;
                }
            });
        }
        bool followed = true;
        for (int change = 1; change <= 200 && followed; ++change) {
            const bool toNewYork = change % 2 == 1;
            zone.LinkTo(toNewYork ? "newyork" : "tokyo");
            const int expected = toNewYork ? 8 : 22;
            int hour = -1;
            for (QDeadlineTimer deadline(20000); hour != expected && !deadline.hasExpired();) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                hour = CTime::GetCurrentTime().GetHour();
            }
            followed = hour == expected;
            EXPECT_TRUE(followed) << "change " << change << " was not followed: hour " << hour;
        }
        // Let the readers have their share even where the loop above raced ahead.
        for (QDeadlineTimer deadline(20000); readings < 1000 && !deadline.hasExpired();)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        for (auto& reader : readers)
            reader.join();
        EXPECT_EQ(wrong, 0) << "readings in neither zone";
        EXPECT_GE(readings, 1000);
        nivora::SetClockForTesting({});
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0) << "Qt complained (an object of the dialog's thread used elsewhere?)";
}

} // namespace
