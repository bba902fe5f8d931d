#include "platform/mci/TakeRecovery.h"

#include "DevicePath.h"
#include "MciTesting.h"
#include "platform/audio/TakeFile.h"
#include "platform/posix/Files.h"
#include "TakeSaver.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace nivora {

namespace {

// A name taken by another file moves the take on by a second, as far as a
// minute: past that the names are another recording's, and it waits in the
// cache for the folder to be tidied.
constexpr int kNamesTried = 60;

bool Exists(const std::string& path)
{
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

// Saves the take under the first free name; false (with why) when it stays.
bool Place(audio::TakeFile& take, const TakePath& path, std::string& saved, std::string& why)
{
    const std::string home = posix::HomeFolder();
    const std::time_t moment = take.LastWritten().tv_sec;
    std::string first;
    for (int second = 0; second < kNamesTried; ++second) {
        const std::string devicePath = path(moment + second);
        const auto target = mci::MapDevicePath(devicePath, home);
        if (!target) {
            why = "\"" + devicePath + "\" is on a drive that does not exist";
            return false;
        }
        if (first.empty())
            first = *target;
        if (Exists(*target))
            continue;
        if (mci::SaveFinishedTake(take, *target, why)) {
            saved = *target;
            return true;
        }
        if (!Exists(*target)) // otherwise another file took the name meanwhile
            return false;
    }
    why = "the name " + first + " and those of the " + std::to_string(kNamesTried - 1)
        + " seconds after it are taken";
    return false;
}

void RecoverAll(const TakePath& path)
{
    auto takes = audio::TakeFile::ClaimOrphanedTakes();
    if (takes.empty())
        return; // a start with nothing to recover does not touch the folder
    // A save killed mid-copy leaves its take here; where the folder's file
    // system has no unnamed files, also its hidden part there, which goes
    // before the take is copied again.
    if (const auto target = mci::MapDevicePath(path(0), posix::HomeFolder()))
        posix::RemoveLeftTemporaries(posix::FolderOf(*target));
    for (auto& take : takes) {
        std::string saved, why;
        if (Place(*take, path, saved, why)) {
            // Its name in the cache goes before the line that tells of the
            // save: a session end right after that line ends the process
            // where it stands.
            take.reset();
            std::fprintf(stderr, "nivora: an interrupted take was saved as %s\n", saved.c_str());
            continue;
        }
        // Its age in the cache, and the moment its name is made of, stay
        // what they were.
        take->RestoreLastWritten();
        take->LeaveInCache();
        std::fprintf(stderr, "nivora: an interrupted take stays in %s (%s); it is tried again at the next start\n",
                     take->Path().c_str(), why.c_str());
    }
}

struct Recovery {
    // The process ends with the dialog; a copy still running is let finish,
    // so no half-written file is left beside its name.
    ~Recovery()
    {
        if (worker.joinable())
            worker.join();
    }
    std::mutex mutex;
    std::thread worker;
};

Recovery& State()
{
    static Recovery recovery;
    return recovery;
}

} // namespace

void RecoverInterruptedTakes(TakePath path)
{
    std::lock_guard lock(State().mutex);
    if (State().worker.joinable() || !path)
        return;
    try {
        State().worker = std::thread([path = std::move(path)] { RecoverAll(path); });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "nivora: interrupted takes stay in the cache: %s\n", error.what());
    }
}

void mci::WaitForTakeRecovery()
{
    std::lock_guard lock(State().mutex);
    if (State().worker.joinable())
        State().worker.join();
}

} // namespace nivora
