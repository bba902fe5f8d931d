// The wake helper's one input, a line naming an epoch second, against an
// independent model built on strtoll: the helper takes a line exactly when
// it is the canonical decimal spelling of a second from 1 to 11 digits, and
// then takes that second.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" long long nivora_wake_parse(const char* line, size_t length);

namespace {

long long Model(const std::string& line)
{
    if (line.empty() || line.size() > 11 || line.find('\0') != std::string::npos)
        return -1;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(line.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || std::to_string(value) != line)
        return -1;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // As the helper reads its input: line by line, up to each newline.
    std::size_t begin = 0;
    while (begin <= input.size()) {
        const std::size_t newline = input.find('\n', begin);
        const std::string line = input.substr(begin, newline == std::string::npos ? std::string::npos : newline - begin);
        const long long got = nivora_wake_parse(line.data(), line.size());
        const long long want = Model(line);
        if (got != want) {
            std::fprintf(stderr, "line of %zu bytes: helper %lld, model %lld\n", line.size(), got, want);
            std::abort();
        }
        if (newline == std::string::npos)
            break;
        begin = newline + 1;
    }
    return 0;
}
