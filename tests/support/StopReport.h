#pragma once
// What a device command printed on stderr, and the lines of a stop's report
// that tests weigh.
#include "platform/mci/Mci.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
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

// What a stop printed on stderr.
inline std::string StopSaying(const std::filesystem::path& log)
{
    {
        StderrCapture capture(log.string());
        EXPECT_EQ(mciSendStringA("stop WaveFile", nullptr, 0, nullptr), 0u);
    }
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace nivora::test
