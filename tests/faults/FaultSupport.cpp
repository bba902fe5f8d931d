/*
 * Serves the fault tests from the test process's side. It starts the helper, or another program,
 * with piped stdin and stdout and an edited environment, reads the child's line reports within a
 * time limit, and signals or reaps it. It also makes and removes scratch folders and reads the
 * sizes a RIFF or RF64 WAV header announces. Each fault's outcome goes into the test's properties
 * and, if NIVORA_FAULT_RESULTS names a file, into a tab-separated row there. A HelperProcess is
 * started once, then driven through Write and ReadLine; its destructor kills and reaps any child
 * that Wait has not reaped.
 */
#include "tests/faults/FaultSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nivora::faults {

namespace {

// Tabs and line breaks become spaces, so that no field can split its row into extra columns or
// start another row.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void AppendRow(const std::string& fault, const std::string& did, const std::string& lost, const char* verdict)
{
    ::testing::Test::RecordProperty("fault", fault);
    ::testing::Test::RecordProperty("did", did);
    ::testing::Test::RecordProperty("lost", lost);
    ::testing::Test::RecordProperty("verdict", verdict);
    // With the variable unset or empty, the outcome is kept only in the test's properties.
    const char* file = std::getenv("NIVORA_FAULT_RESULTS");
    if (!file || !*file)
        return;
    std::ofstream out(file, std::ios::app);
    out << OneLine(fault) << '\t' << OneLine(did) << '\t' << OneLine(lost) << '\t' << verdict << '\n';
}

std::filesystem::path MakeTempFolder(const char* stem)
{
    // mkdtemp fills in the six X's in place, which is why the name is built in a mutable string;
    // on failure the path is empty.
    std::string base = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!mkdtemp(base.data()))
        return {};
    return base;
}

std::uint32_t Le32(const unsigned char* b)
{
    // The top byte is widened before the 24-bit shift so that it never reaches an int's sign bit:
    // bytes 10 00 00 80 give 0x80000010.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
}

std::uint64_t Le64(const unsigned char* b)
{
    return Le32(b) | (std::uint64_t{Le32(b + 4)} << 32);
}

} // namespace

void RecordFault(const std::string& fault, const std::string& did, const std::string& lost, bool passed)
{
    AppendRow(fault, did, lost, passed ? "PASS" : "FAIL");
}

void RecordSkipped(const std::string& fault, const std::string& why)
{
    AppendRow(fault, "not tried: " + why, "-", "SKIP");
}

std::string FramesAndBytes(std::uint64_t frames, std::uint64_t bytesPerFrame)
{
    return std::to_string(frames) + " frames (" + std::to_string(frames * bytesPerFrame) + " bytes)";
}

ScratchFolder::ScratchFolder() : path_(MakeTempFolder("nivora-fault")) {}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // Owner permissions are restored first, so a folder that a test made unreadable or unwritable
    // can still be removed; errors from both calls are ignored.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

bool HelperProcess::Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                          std::string& why)
{
    return Spawn(NIVORA_FAULT_HELPER, args, env, false, why);
}

bool HelperProcess::StartProgram(const std::string& path, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, std::string& why)
{
    return Spawn(path, args, env, true, why);
}

bool HelperProcess::Spawn(const std::string& path, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, bool withErrors, std::string& why)
{
    int toChild[2], fromChild[2];
    // With close-on-exec, the child keeps only the duplicated copies on its stdin and stdout, not
    // these pipe ends.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> envText;
    // An inherited entry is dropped whenever `env` names its variable, and only non-empty values
    // are added back. So {"DISPLAY", ""} removes DISPLAY from the child, while {"DISPLAY", ":9"}
    // replaces it.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty())
            envText.push_back(name + "=" + value);
    std::vector<std::string> argText{path};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
    // posix_spawn returns its error number instead of setting errno, hence strerror(failed) below.
    const int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so reading `out_` sees end of file once the child and
    // its inheritors have closed stdout.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // The pipe ends stay in `in_` and `out_` even on failure; the destructor closes them.
    if (failed) {
        pid_ = -1;
        why = "cannot start " + path + ": " + std::strerror(failed);
        return false;
    }
    return true;
}

HelperProcess::~HelperProcess()
{
    if (pid_ > 0) {
        // SIGKILL and then a blocking waitpid, so the child never outlives the test and leaves no
        // zombie.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
}

std::optional<std::string> HelperProcess::ReadLine(std::chrono::milliseconds limit)
{
    // The limit covers the whole call rather than each poll. Bytes past a newline stay in
    // `buffered_` for the next call, and a line comes back without its newline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll is retried with the time still left.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        // At end of file or on a read error, any partial line stays buffered and the call reports
        // nothing.
        if (n <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool HelperProcess::Write(const std::string& text)
{
    // One write; a short write counts as failure. The caller supplies the newline the helper's
    // getline expects.
    return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void HelperProcess::Kill(int signal)
{
    if (pid_ > 0)
        kill(pid_, signal);
}

std::optional<int> HelperProcess::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms without blocking and returns the raw status for WIFEXITED and the like. It
    // reports nothing once the limit passes, or when no child remains, as after an earlier
    // successful Wait.
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> WavFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".wav")
            found.push_back(entry.path());
    return found;
}

std::size_t EntryCount(const std::filesystem::path& folder)
{
    std::size_t n = 0;
    std::error_code error;
    // Stops at the first error and gives the count so far; a missing folder gives 0.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++n;
    return n;
}

WavSizes ReadWavSizes(const std::filesystem::path& path)
{
    WavSizes sizes;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(4096);
    // Only the first 4096 bytes are parsed, so the data chunk must begin within them. `fileBytes`
    // is set even when the header is not recognized.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::error_code error;
    sizes.fileBytes = std::filesystem::file_size(path, error);
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return sizes;
    const bool rf64 = std::memcmp(bytes.data(), "RF64", 4) == 0;
    if (!rf64 && std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return sizes;
    sizes.riffBytes = Le32(bytes.data() + 4);
    bool fmt = false;
    std::uint64_t ds64Data = 0;
    // Chunks are walked by their announced sizes, an odd size padded by one byte: a 25-byte chunk
    // at 36 moves the walk to 36 + 8 + 25 + 1 = 70.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const unsigned char* chunk = bytes.data() + at;
        const std::uint32_t size = Le32(chunk + 4);
        // ds64 holds the 64-bit RIFF size and data size. The data size is used only when an RF64
        // data chunk announces 0xFFFFFFFF.
        if (std::memcmp(chunk, "ds64", 4) == 0 && at + 8 + 24 <= bytes.size()) {
            sizes.riffBytes = Le64(chunk + 8);
            ds64Data = Le64(chunk + 16);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && at + 8 + 16 <= bytes.size()) {
            fmt = true;
            // The rate sits 4 bytes into the fmt body and the block alignment 12 bytes in, after
            // the format tag, channels, rate and byte rate.
            sizes.rate = Le32(chunk + 12);
            sizes.blockAlign = chunk[20] | (chunk[21] << 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            sizes.dataOffset = at + 8;
            sizes.dataBytes = rf64 && size == 0xFFFFFFFFu ? ds64Data : size;
            // `riff` is set only when a fmt chunk came before the data chunk.
            sizes.riff = fmt;
            return sizes;
        }
        at += 8 + size + (size & 1);
    }
    return sizes;
}

} // namespace nivora::faults
