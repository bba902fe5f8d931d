// Takes cut off by a killed process, found by the program itself (its real
// binary) when it next starts: each is saved into the folder its settings
// file names, under the name of the second its last audio was written, or
// stays in the cache, said once, for a later start. Takes a live copy holds
// are never touched, and two copies started together save each take once.
#include "tests/faults/FaultSupport.h"
#include "tests/support/WavCheck.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace nivora::faults {
namespace {

namespace fs = std::filesystem;

// Turns file sizes into frames and frames back into bytes; a 16-bit mono frame is 2 bytes.
constexpr std::uint64_t kBytesPerFrame = 2; // the helper's 16-bit mono
// Bytes before the audio in a take the recording helper writes; KilledTake subtracts them from the
// file size to count frames on disk.
constexpr std::uint64_t kHeaderBytes = 80;
// Prefixes of the program's lines. A saved line is compared whole, prefix plus the full path; a
// stays line by its prefix, the cache path and what follows.
constexpr const char* kSaved = "nivora: an interrupted take was saved as ";
constexpr const char* kStays = "nivora: an interrupted take stays in ";

// What a killed recording left in the cache. lastWritten is the second the expected save name is
// built from.
struct Orphan {
    fs::path path;
    std::uint64_t framesOnDisk = 0;
    std::time_t lastWritten = 0;
};

// The name a save at `moment` gets.
std::string TakeName(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    char name[64];
    // Two-digit year, month with day, hour with minute, and seconds, joined by underscores, from
    // the moment converted by localtime_r.
    std::strftime(name, sizeof name, "%y_%m%d_%H%M_%S.wav", &local);
    return name;
}

std::vector<fs::path> TakesIn(const fs::path& cache)
{
    std::vector<fs::path> takes;
    // A missing nivora folder yields an empty list, so "empty" covers both no folder and no takes.
    // rfind(prefix, 0) == 0 is a prefix test.
    if (fs::exists(cache / "nivora"))
        for (const auto& entry : fs::directory_iterator(cache / "nivora"))
            if (entry.path().filename().string().rfind("take-", 0) == 0)
                takes.push_back(entry.path());
    return takes;
}

class InterruptedTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& folder : { config_, cache_, home_, takes_ })
            fs::create_directories(folder);
        SetFolder("c:\\takes"); // the form's default drive, as a save resolves it: home
    }

    // What the settings file names as the form's folder.
    void SetFolder(const std::string& folder)
    {
        // Written in binary mode so the CRLF line ends reach the file unchanged. Each call
        // replaces the whole file, so the last SetFolder wins.
        std::ofstream(config_ / "nivora.INI", std::ios::binary) << "[Pelnaro_Section]\r\npass=" << folder << "\r\n";
    }

    // A program recording the frame counter into a take in the cache.
    void StartRecording(HelperProcess& program, fs::path& take)
    {
        std::string why;
        // The recorder gets a config folder of its own, but shares cache_ with the program under
        // test, so its take lands where the program looks at start-up.
        ASSERT_TRUE(program.Start({ "record-until-killed" },
                                  { { "XDG_CONFIG_HOME", (scratch_.Path() / "recorder").string() },
                                    { "XDG_CACHE_HOME", cache_.string() } },
                                  why))
            << why;
        const auto said = program.ReadLine(std::chrono::seconds(30));
        ASSERT_TRUE(said && said->rfind("take ", 0) == 0) << "the recording program never reported its take";
        // The helper announces "take <path>"; substr(5) drops the five-character prefix.
        take = said->substr(5);
    }

    // A take whose program was killed mid-recording: what it left on disk.
    Orphan KilledTake()
    {
        HelperProcess program;
        Orphan orphan;
        StartRecording(program, orphan.path);
        // Between two header updates, so the header lags its data.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // SIGKILL leaves no chance to finish the header, so the file is just as the last write
        // left it.
        program.Kill(SIGKILL);
        // Reaped before stat, so nothing more is written while the size is measured.
        EXPECT_TRUE(program.Wait(std::chrono::seconds(10)));
        struct stat info{};
        EXPECT_EQ(stat(orphan.path.c_str(), &info), 0) << orphan.path;
        // A 16080-byte file gives (16080 - 80) / 2 = 8000 frames. Integer division drops a
        // trailing half frame.
        orphan.framesOnDisk = (static_cast<std::uint64_t>(info.st_size) - kHeaderBytes) / kBytesPerFrame;
        orphan.lastWritten = info.st_mtime;
        return orphan;
    }

    void StartNivora(HelperProcess& nivora)
    {
        std::string why;
        // Settings, cache and home all lie under the scratch folder, so the program reads the
        // test's settings file and resolves the default folder into takes_. The offscreen Qt
        // platform and the removed display variables let it start with no display.
        ASSERT_TRUE(nivora.StartProgram(NIVORA_EXECUTABLE, {},
                                        { { "XDG_CONFIG_HOME", config_.string() },
                                          { "XDG_CACHE_HOME", cache_.string() },
                                          { "HOME", home_.string() },
                                          { "QT_QPA_PLATFORM", "offscreen" },
                                          { "DISPLAY", "" },
                                          { "WAYLAND_DISPLAY", "" } },
                                        why))
            << why;
    }

    // The program's next line about an interrupted take; nothing if none
    // comes within a minute.
    static std::optional<std::string> NextTakeLine(HelperProcess& nivora)
    {
        // Other output is skipped. Each read waits up to a minute, so the wait restarts with every
        // unrelated line.
        while (const auto line = nivora.ReadLine(std::chrono::seconds(60)))
            if (line->rfind("nivora: ", 0) == 0 && line->find("interrupted take") != std::string::npos)
                return line;
        return std::nullopt;
    }

    // Ends the program as a logout does and returns its other lines about
    // interrupted takes.
    static std::vector<std::string> EndNivora(HelperProcess& nivora)
    {
        // SIGTERM, unlike SIGKILL, lets the program's handlers run. Lines written while it shuts
        // down are gathered until output ends or stays quiet for 20 s, and only then is it reaped.
        nivora.Kill(SIGTERM);
        std::vector<std::string> more;
        while (const auto line = nivora.ReadLine(std::chrono::seconds(20)))
            if (line->find("interrupted take") != std::string::npos)
                more.push_back(*line);
        EXPECT_TRUE(nivora.Wait(std::chrono::seconds(20))) << "the program did not end";
        return more;
    }

    // Declared before the paths, so it is constructed first and they can build on its Path().
    ScratchFolder scratch_;
    const fs::path config_ = scratch_.Path() / "config";
    const fs::path cache_ = scratch_.Path() / "cache";
    const fs::path home_ = scratch_.Path() / "home";
    // Under home_, since the settings' default folder resolves into home.
    const fs::path takes_ = home_ / "takes";
};

TEST_F(InterruptedTake, AKilledTakeIsSavedWholeAtTheNextStart)
{
    const Orphan orphan = KilledTake();
    ASSERT_GT(orphan.framesOnDisk, 0u);
    // The header's own claim, read before recovery, shows how far it lagged the data.
    const std::uint64_t announced = ReadWavSizes(orphan.path).dataBytes / kBytesPerFrame;
    HelperProcess nivora;
    StartNivora(nivora);
    const auto said = NextTakeLine(nivora);
    EndNivora(nivora);

    const fs::path expected = takes_ / TakeName(orphan.lastWritten);
    const auto wav = test::ReadWav(expected.string());
    // Zero when libsndfile cannot read the file, which fails the frame comparisons.
    const std::uint64_t frames = wav ? static_cast<std::uint64_t>(wav->frames) : 0;
    const bool unbroken = wav && test::FirstCounterBreak(*wav, 0) < 0;
    std::uint64_t soxFrames = 0;
    // soxi -s prints the sample count, a second reader of the saved header. If it fails or prints
    // nothing, soxFrames stays 0 and the check against frames fails.
    if (std::FILE* sox = popen(("soxi -s '" + expected.string() + "' 2>/dev/null").c_str(), "r")) {
        unsigned long long n = 0;
        if (std::fscanf(sox, "%llu", &n) == 1)
            soxFrames = n;
        pclose(sox);
    }
    // All must hold, including the take having left the cache, which shows the save moved it out
    // rather than copying it.
    const bool passed = said && *said == kSaved + expected.string() && wav && frames == orphan.framesOnDisk
        && soxFrames == frames && unbroken && TakesIn(cache_).empty();
    RecordFault("program killed mid-take, then started again",
                wav ? "saved " + expected.filename().string() + " into the form's folder at the start: "
                        + std::to_string(frames) + " frames (header had said " + std::to_string(announced)
                        + "), sox reads " + std::to_string(soxFrames) + ", counter "
                        + (unbroken ? "unbroken" : "broken")
                    : "saved nothing",
                wav ? FramesAndBytes(orphan.framesOnDisk > frames ? orphan.framesOnDisk - frames : 0, kBytesPerFrame)
                        + " of the " + std::to_string(orphan.framesOnDisk) + " frames on disk"
                    : "the take stays in the cache",
                passed);
    ASSERT_TRUE(said) << "no line about the interrupted take";
    EXPECT_EQ(*said, kSaved + expected.string());
    ASSERT_TRUE(wav) << "libsndfile cannot read " << expected;
    EXPECT_EQ(wav->format, (audio::AudioFormat{ 16, 1, 8000 }));
    EXPECT_EQ(frames, orphan.framesOnDisk) << "every whole frame that reached the disk";
    // The save must hold at least what the stale header announced, since the data runs past it.
    EXPECT_GE(frames, announced);
    EXPECT_EQ(soxFrames, frames) << "sox reads the header differently";
    EXPECT_TRUE(unbroken);
    EXPECT_EQ(WavFilesIn(takes_).size(), 1u);
    EXPECT_TRUE(TakesIn(cache_).empty()) << "saved, so gone from the cache";
}

// A save into the form's folder killed mid-copy, on a file system with no
// unnamed files, left its hidden part there, and its take in the cache: the
// next start removes the part.
TEST_F(InterruptedTake, AHiddenPartAKilledSaveLeftIsRemovedAtTheNextStart)
{
    // The killed take stays in the cache, as a killed save would leave it.
    KilledTake();
    const fs::path part = takes_ / ".nivora-0123456789abcdef.tmp";
    std::ofstream(part) << "half a take";
    // Dated ten minutes back, so the part is not fresh when the program starts.
    fs::last_write_time(part, fs::file_time_type::clock::now() - std::chrono::minutes(10));
    HelperProcess nivora;
    StartNivora(nivora);
    // The program says nothing of it: watched from outside while it runs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polled every 50 ms for up to 30 s, because the program writes no line about removing it.
    while (fs::exists(part) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(part)) << "the hidden part stays in the folder";
    EndNivora(nivora);
}

TEST_F(InterruptedTake, ATakeASecondCopyIsRecordingIsLeftAlone)
{
    const Orphan orphan = KilledTake();
    HelperProcess recording;
    fs::path live;
    StartRecording(recording, live);
    // Measured before the program starts, so growth afterwards shows the writer kept going.
    const auto sizeBefore = fs::file_size(live);
    HelperProcess nivora;
    StartNivora(nivora);
    // One look through the cache judges every take before any is saved.
    const auto said = NextTakeLine(nivora);
    EndNivora(nivora);
    // The live take goes on growing (its writer writes about once a second).
    std::error_code gone;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The error_code overload makes a vanished file end the loop instead of throwing.
    while (fs::file_size(live, gone) <= sizeBefore && !gone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool alive = fs::exists(live) && fs::file_size(live) > sizeBefore;
    const auto saved = WavFilesIn(takes_);
    RecordFault("a take another running copy records, at start-up",
                std::string(alive ? "left it alone (it grows on)" : "TOUCHED it") + "; saved "
                    + std::to_string(saved.size()) + " file(s), the killed take's",
                alive ? "nothing" : "the live take", alive && saved.size() == 1);
    ASSERT_TRUE(said);
    // The one saved line is for the killed take's name, not the live one.
    EXPECT_EQ(*said, kSaved + (takes_ / TakeName(orphan.lastWritten)).string());
    EXPECT_TRUE(fs::exists(live)) << "the live take was taken away";
    EXPECT_GT(fs::file_size(live), sizeBefore) << "the live take stopped growing";
    EXPECT_EQ(saved.size(), 1u) << "only the killed take is saved";
}

TEST_F(InterruptedTake, AFolderThatCannotReceiveItKeepsItInTheCacheUntilALaterStart)
{
    const Orphan orphan = KilledTake();
    // A folder that does not exist yet, so the first start cannot save there.
    SetFolder((scratch_.Path() / "not-yet").string());
    HelperProcess first;
    StartNivora(first);
    const auto said = NextTakeLine(first);
    const auto more = EndNivora(first);
    ASSERT_TRUE(said) << "nothing said about the take";
    // The line must begin with the stays prefix, the take's cache path and " (", followed by a
    // reason that names the folder.
    EXPECT_EQ(said->rfind(kStays + orphan.path.string() + " (", 0), 0u) << *said;
    EXPECT_NE(said->find("not-yet"), std::string::npos) << "why: the folder" << *said;
    EXPECT_TRUE(more.empty()) << "said more than once: " << more.front();
    ASSERT_TRUE(fs::exists(orphan.path)) << "the take left the cache";
    struct stat info{};
    ASSERT_EQ(stat(orphan.path.c_str(), &info), 0);
    // The mtime must be untouched, because the later save names the file from it.
    EXPECT_EQ(info.st_mtime, orphan.lastWritten) << "the try changed the take's age";

    fs::create_directories(scratch_.Path() / "not-yet");
    HelperProcess later;
    StartNivora(later);
    const auto laterSaid = NextTakeLine(later);
    EndNivora(later);
    // Named from the original lastWritten, which also proves the failed try left the age alone.
    const fs::path expected = scratch_.Path() / "not-yet" / TakeName(orphan.lastWritten);
    const auto wav = test::ReadWav(expected.string());
    ASSERT_TRUE(laterSaid);
    EXPECT_EQ(*laterSaid, kSaved + expected.string());
    ASSERT_TRUE(wav);
    EXPECT_EQ(static_cast<std::uint64_t>(wav->frames), orphan.framesOnDisk);
    EXPECT_FALSE(fs::exists(orphan.path));
}

TEST_F(InterruptedTake, IntoAFullDiskItStaysInTheCacheAndNothingIsLeftThere)
{
    const char* fault = "recovery at start-up into a full disk";
    std::string why;
    auto disk = TmpfsMount::Mount(16 * 1024, why);
    if (!disk) {
        RecordSkipped(fault, why);
        GTEST_SKIP() << why;
    }
    const Orphan orphan = KilledTake();
    // The take must exceed the 16 KiB disk: 8192 frames are exactly 16384 bytes and not enough,
    // 8193 are.
    ASSERT_GT((orphan.framesOnDisk * kBytesPerFrame), 16u * 1024) << "the take must not fit";
    SetFolder(disk->Path().string());
    HelperProcess nivora;
    StartNivora(nivora);
    const auto said = NextTakeLine(nivora);
    const auto more = EndNivora(nivora);
    // Kept means the cache file still holds at least the header and every frame counted before
    // recovery.
    const bool kept = fs::exists(orphan.path) && fs::file_size(orphan.path) >= kHeaderBytes
        + orphan.framesOnDisk * kBytesPerFrame;
    // Zero entries, hidden ones included, so not even a partial file stays on the full disk.
    const std::size_t left = EntryCount(disk->Path());
    const bool passed = said && said->rfind(kStays, 0) == 0 && kept && left == 0 && more.empty();
    RecordFault(fault,
                (kept ? "left the take in the cache" : "LOST the take") + std::string(", ")
                    + std::to_string(left) + " file(s) left on the full disk, said: " + (said ? *said : "nothing"),
                kept ? "nothing (tried again at the next start)" : "the whole take", passed);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->rfind(kStays + orphan.path.string(), 0), 0u) << *said;
    EXPECT_TRUE(more.empty());
    EXPECT_TRUE(kept);
    EXPECT_EQ(left, 0u) << "a part of the file was left on the full disk";
}

TEST_F(InterruptedTake, TwoCopiesStartedTogetherSaveEachTakeOnce)
{
    KilledTake();
    KilledTake();
    HelperProcess one, two;
    StartNivora(one);
    StartNivora(two);
    // Once the takes are out of the cache, no copy can find them again.
    std::vector<std::string> said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polling until the cache is empty, or 60 s pass, keeps either copy from being ended in the
    // middle of a save.
    while (!TakesIn(cache_).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Lines from both copies are pooled, so two lines in all mean each take was announced by
    // exactly one copy.
    for (HelperProcess* nivora : { &one, &two })
        for (const auto& line : EndNivora(*nivora))
            said.push_back(line);
    const auto saved = WavFilesIn(takes_);
    RecordFault("two copies started together with two takes left", std::to_string(saved.size()) + " files saved, "
                    + std::to_string(said.size()) + " lines said",
                saved.size() < 2 ? "a take" : "nothing", saved.size() == 2 && said.size() == 2);
    EXPECT_TRUE(TakesIn(cache_).empty());
    EXPECT_EQ(saved.size(), 2u) << "each take saved once";
    EXPECT_EQ(said.size(), 2u);
    for (const auto& line : said)
        EXPECT_EQ(line.rfind(kSaved, 0), 0u) << line;
}

TEST_F(InterruptedTake, ANameThatIsTakenIsNotOverwritten)
{
    const Orphan orphan = KilledTake();
    const fs::path taken = takes_ / TakeName(orphan.lastWritten);
    std::ofstream(taken, std::ios::binary) << "someone else's file";
    HelperProcess nivora;
    StartNivora(nivora);
    const auto said = NextTakeLine(nivora);
    EndNivora(nivora);
    // With the name taken, the save must move to the next second's name, lastWritten + 1.
    const fs::path next = takes_ / TakeName(orphan.lastWritten + 1);
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, kSaved + next.string());
    std::ifstream in(taken, std::ios::binary);
    // The other file's bytes must be unchanged, not merely its name kept.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's file");
    const auto wav = test::ReadWav(next.string());
    ASSERT_TRUE(wav);
    EXPECT_EQ(static_cast<std::uint64_t>(wav->frames), orphan.framesOnDisk);
}

} // namespace
} // namespace nivora::faults
