#pragma once
// What a device command printed on stderr, and the lines of a stop's report
// that tests weigh.
#include "platform/mci/Mci.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nivora::test {

// Redirects this process's stderr into a file for as long as it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path)
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// What `step` printed on stderr, kept in `log`.
template <typename Step>
std::string SaidOnStderr(const std::filesystem::path& log, Step&& step)
{
    {
        StderrCapture capture(log.string());
        step();
    }
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a stop printed on stderr.
inline std::string StopSaying(const std::filesystem::path& log)
{
    return SaidOnStderr(log, [] { EXPECT_EQ(mciSendStringA("stop WaveFile", nullptr, 0, nullptr), 0u); });
}

// The seconds a stop said the input gave no audio for, or -1 when it did
// not say so. Silence kept for a restart or a move is not audio the capture
// lost by falling behind, and must not be told as that.
inline double SecondsWithoutAudio(const std::string& said)
{
    EXPECT_EQ(said.find("fell behind"), std::string::npos) << said;
    const std::string lead = "nivora: the input gave no audio for ";
    const std::size_t at = said.find(lead);
    if (at == std::string::npos)
        return -1;
    double amount = -1;
    char unit[4] = {};
    char tail[128] = {};
    if (std::sscanf(said.c_str() + at + lead.size(), "%lf %3s %127[^\n]", &amount, unit, tail) != 3
        || (std::string(unit) != "s" && std::string(unit) != "ms")
        || std::string(tail)
               != "(the sound server restarted, stalled or did not answer, or the input changed); silence stands in "
                  "for it") {
        ADD_FAILURE() << "not the line about the input's silence: " << said;
        return -1;
    }
    return std::string(unit) == "ms" ? amount / 1000 : amount;
}

// At most how much silence a stop's line told of, from SecondsWithoutAudio
// (-1: it said nothing): the line gives tenths of a second, or tenths of a
// millisecond below 0.1 s.
inline double ToldAtMost(double unheard)
{
    if (unheard < 0)
        return 0;
    return unheard + (unheard >= 0.1 ? 0.05 : 0.0001);
}

} // namespace nivora::test
