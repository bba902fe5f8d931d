// The program itself started where it cannot show its window: one clear line,
// a clean exit, and nothing written.
#include <QDir>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs the program with `environment` in front of it (unset variables first)
// and its settings folder private; a program that somehow found a display
// is stopped after a while rather than left waiting for a person.
Outcome RunProgram(const std::string& environment, const std::filesystem::path& config)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" +
                                config.string() + "' " + environment + " timeout 30 '" NIVORA_EXECUTABLE "' 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 512> chunk{};
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        outcome.output.append(chunk.data(), n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// Name of the case, then the environment it runs the program in.
const char* const kSessions[][2] = {
    { "NoneNamed", "" },
    { "X11Gone", "DISPLAY=:87" },
    { "WaylandGone", "WAYLAND_DISPLAY=nivora-gone" },
    // Without a runtime folder Wayland's own library complains on the error
    // stream before Qt gives up; the person still reads one line.
    { "WaylandGoneWithoutRuntimeFolder", "XDG_RUNTIME_DIR= WAYLAND_DISPLAY=nivora-gone" },
    { "WaylandChosenAndGone", "XDG_RUNTIME_DIR= QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=nivora-gone" },
    { "WaylandSessionBothGone", "XDG_RUNTIME_DIR= XDG_SESSION_TYPE=wayland DISPLAY=:87 WAYLAND_DISPLAY=nivora-gone" },
};

class StartUpWithoutDisplay : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "startup";
        std::filesystem::create_directories(config);
    }
    void TearDown() override { std::filesystem::remove_all(config); }
    std::filesystem::path config;
};

TEST_P(StartUpWithoutDisplay, SaysSoInOneLineAndEndsCleanly)
{
    const Outcome outcome = RunProgram(kSessions[GetParam()][1], config);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    ASSERT_FALSE(outcome.output.empty());
    EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << "more than one line:\n" << outcome.output;
    EXPECT_NE(outcome.output.find("display"), std::string::npos) << outcome.output;
    EXPECT_TRUE(std::filesystem::is_empty(config)) << "nothing may be written";
}

INSTANTIATE_TEST_SUITE_P(Sessions, StartUpWithoutDisplay,
                         ::testing::Range<size_t>(0, std::size(kSessions)),
                         [](const auto& info) { return std::string(kSessions[info.param][0]); });

// The Wayland cases above mean something only with Qt's Wayland plugin
// there (scripts/install-deps.sh --test installs it).
TEST(StartUpPlatforms, QtsWaylandPluginIsInstalled)
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    EXPECT_FALSE(platforms.entryList({ QStringLiteral("libqwayland-*.so") }, QDir::Files).isEmpty())
        << "no Wayland platform plugin in " << platforms.path().toStdString();
}

} // namespace
