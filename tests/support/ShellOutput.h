#pragma once
// What a shell command prints, for the tests and benchmarks that ask a tool
// (pactl, xdotool, the server script).
#include <cstdio>
#include <string>

namespace nivora::test {

// Everything `command` (run by /bin/sh) writes on its standard output.
inline std::string ShellOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

} // namespace nivora::test
