#include "tests/support/PrivateSoundServer.h"
#include "tests/support/ShellOutput.h"

#include <cstdlib>
#include <cstdio>
#include <deque>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace nivora::test {

PrivateSoundServer::~PrivateSoundServer()
{
    Script("stop");
}

bool PrivateSoundServer::Start(std::string& why)
{
    std::filesystem::create_directories(folder_);
    env_.clear(); // a server killed and started again
    std::istringstream exports(Script("start"));
    for (std::string line; std::getline(exports, line);) {
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) {
            const std::string prefix = std::string("export ") + name + "=";
            if (line.rfind(prefix, 0) == 0)
                env_[name] = line.substr(prefix.size());
        }
    }
    if (env_.size() != 2) {
        std::ifstream log(folder_ / "pulse-server.err");
        std::getline(log, why);
        why = why.empty() ? "no sound server could be started" : why;
        return false;
    }
    // A client whose server has gone must not start a new one.
    std::filesystem::create_directories(env_["HOME"] + "/.config/pulse");
    std::ofstream(env_["HOME"] + "/.config/pulse/client.conf") << "autospawn = no\n";
    env_["PULSE_SERVER"] = "";
    return true;
}

std::string PrivateSoundServer::Address() const
{
    const auto runtime = env_.find("XDG_RUNTIME_DIR");
    return runtime == env_.end() ? std::string() : "unix:" + runtime->second + "/pulse/native";
}

bool PrivateSoundServer::Kill()
{
    return std::atoi(Script("kill").c_str()) > 0;
}

bool PrivateSoundServer::Freeze()
{
    return std::atoi(Script("freeze").c_str()) > 0;
}

bool PrivateSoundServer::Thaw()
{
    return std::atoi(Script("thaw").c_str()) > 0;
}

std::string PrivateSoundServer::Kind()
{
    const char* kind = std::getenv("NIVORA_SOUND_SERVER");
    return kind && *kind ? kind : "pulseaudio";
}

std::string PrivateSoundServer::LogTail(const std::string& process, std::size_t lines) const
{
    std::ifstream log(folder_ / ("nivora-" + Kind() + "-" + std::to_string(getuid())) / (process + ".log"));
    std::deque<std::string> tail;
    for (std::string line; std::getline(log, line);) {
        tail.push_back(line);
        if (tail.size() > lines)
            tail.pop_front();
    }
    std::string text;
    for (const std::string& line : tail)
        text += line + "\n";
    return text;
}

std::string PrivateSoundServer::Script(const char* verb) const
{
    // The script bounds each of its waits; the limit here only keeps a hang
    // it did not foresee from taking the whole test run with it.
    // The server ends with this process, even one killed outright.
    const std::string command = "TMPDIR='" + folder_.string() + "' NIVORA_SERVER_OWNER=" + std::to_string(getpid())
        + " timeout -k 5 120 '" NIVORA_SOURCE_DIR "/scripts/pulse-server.sh' "
        + verb + " " + Kind() + " 2>'" + (folder_ / "pulse-server.err").string() + "'";
    return ShellOutput(command);
}

} // namespace nivora::test
