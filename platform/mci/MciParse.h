#pragma once
// The pure part of the command-string interface: text in, parsed command or
// error code out. No device, no audio, no file system, no global state: safe
// to call with any bytes (this is what the parser fuzzer drives).
#include "platform/wintypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivora::mci {

enum class Verb { Open, Set, Record, Stop, Save, Close };

// The values a set command gives; those it leaves out stay as they are.
// Parsed values are already within the ranges a take can hold (8/16 bits,
// 1/2 channels, a positive rate); whether the input offers them is the
// device's question.
struct FormatRequest {
    std::optional<int> bitsPerSample;
    std::optional<int> channels;
    std::optional<std::uint32_t> samplesPerSecond;
};

struct MciCommand {
    Verb verb = Verb::Open;
    std::string alias;
    FormatRequest format; // set only
    std::string path;     // save only: the rest of the command, as it stands
};

struct ParsedCommand {
    MCIERROR error = 0; // 0: command holds the parsed command
    MciCommand command;
};

ParsedCommand ParseMciCommand(std::string_view text);

// Aliases name devices without regard to ASCII case, as verbs do.
std::string AliasKey(std::string_view alias);

} // namespace nivora::mci
