#pragma once
// What the fault tests share: the row each one records for the fault table,
// a small tmpfs to fill (tests/support), and a helper process to drive, kill or race.
//
// Rows: when NIVORA_FAULT_RESULTS names a file, each fault appends one line
//   fault <TAB> what the program did <TAB> what was lost <TAB> PASS|FAIL|SKIP
// (scripts/fault-table.sh prints them); each is also a gtest property.
#include "tests/support/ScopedProcessState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nivora::faults {

// Records the outcome of one fault; `passed` is judged against "nothing lost
// that had been captured".
void RecordFault(const std::string& fault, const std::string& did, const std::string& lost, bool passed);
// Records a fault that could not be tried here; the caller then skips.
void RecordSkipped(const std::string& fault, const std::string& why);

// "12345 frames (24690 bytes)".
std::string FramesAndBytes(std::uint64_t frames, std::uint64_t bytesPerFrame);

using test::TmpfsMount;

// A fresh folder under the system's temporary directory, removed with all
// it holds when destroyed.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The fault helper program (FaultHelper.cpp) running as a child process, its
// stdin and stdout on pipes. Killed (SIGKILL) and reaped when destroyed.
class HelperProcess {
public:
    // Starts the helper with `args`, its environment this process's with
    // `env` laid over it (an empty value removes the variable). False (with
    // why) when it cannot start.
    bool Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               std::string& why);
    // The same for another program at `path` (the product's own binary);
    // ReadLine then reads what it writes on stdout and stderr alike.
    bool StartProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, std::string& why);
    ~HelperProcess();

    // The next line the helper writes, without its newline; nothing when it
    // ends or says nothing for `limit`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
    bool Write(const std::string& text);
    void Kill(int signal);
    // Exit status as waitpid gives it; nothing if it does not end in `limit`.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    pid_t Pid() const { return pid_; }

private:
    bool Spawn(const std::string& path, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, bool withErrors, std::string& why);
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// The .wav files directly in a folder.
std::vector<std::filesystem::path> WavFilesIn(const std::filesystem::path& folder);
// The number of entries in a folder, hidden ones included (0 when missing).
std::size_t EntryCount(const std::filesystem::path& folder);

// The fields of a WAV file's header that say how long it is, next to what
// the file really holds.
struct WavSizes {
    bool riff = false;            // RIFF/WAVE (or RF64/WAVE) with fmt and data chunks
    std::uint64_t fileBytes = 0;
    std::uint64_t riffBytes = 0;  // the RIFF chunk's size field
    std::uint64_t dataOffset = 0; // where the data chunk's bytes begin
    std::uint64_t dataBytes = 0;  // the data chunk's size field
    int blockAlign = 0;
    std::uint32_t rate = 0;
};
WavSizes ReadWavSizes(const std::filesystem::path& path);

} // namespace nivora::faults
