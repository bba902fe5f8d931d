#pragma once
// A sound server of a test's own, which the test may kill without taking
// the shared one (scripts/pulse-server.sh) from other tests: the same script
// run in a private folder, so the same kind of server as the shared one
// ($NIVORA_SOUND_SERVER: PulseAudio, or PipeWire with WirePlumber and
// pipewire-pulse) with a null sink whose monitor is the default source.
#include <filesystem>
#include <map>
#include <string>

namespace nivora::test {

class PrivateSoundServer {
public:
    explicit PrivateSoundServer(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // False (with why) when it cannot start here. After Kill(), starts a
    // new server at the same address.
    bool Start(std::string& why);
    // What a client process needs in its environment to reach this server
    // (an empty value: remove the variable).
    const std::map<std::string, std::string>& Env() const { return env_; }
    // The server's address, for PULSE_SERVER.
    std::string Address() const;
    // Kills the server's processes outright, as a crash does. False when it
    // has no process to kill.
    bool Kill();
    // Stops the server's processes where they are, as a machine too busy to
    // run them does, and lets them go on. False when it has no process.
    bool Freeze();
    bool Thaw();
    // Which server runs: "pulseaudio" or "pipewire".
    static std::string Kind();
    // The last lines one of the server's processes ("wireplumber",
    // "pipewire-pulse", "pulseaudio"...) logged, for a failure's message.
    std::string LogTail(const std::string& process, std::size_t lines = 40) const;

private:
    std::string Script(const char* verb) const;

    std::filesystem::path folder_;
    std::map<std::string, std::string> env_;
};

} // namespace nivora::test
