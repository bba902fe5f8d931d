// The settings file under arbitrary bytes and arbitrary writes.
//
// Input: a section name, a key name and a value (each a length-prefixed
// slice), then the bytes of the file as found on disk. Checked:
// - reading any file never crashes and always hands back NUL-terminated,
//   valid UTF-8 of at most size - 1 bytes;
// - a write is accepted exactly when an independent model says it can read
//   back the same, and then it does, as text (also cut at 4095 bytes) and as
//   an integer; other keys keep their values;
// - a refused write leaves the file byte for byte as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzFolder.h"
#include "platform/profile/PrivateProfile.h"

namespace {

constexpr const char* kFile = "Nivora.INI";

std::string FilePath()
{
    return nivora::fuzz::ScratchFolder() + "/" + kFile;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_profile: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what)
{
    if (!condition)
        Fail(what);
}

std::string Slurp()
{
    std::ifstream in(FilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- An independent model of what the store promises --------------------

// Length of the UTF-8 sequence a lead byte announces (0: not a lead byte).
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool ModelValidUtf8(std::string_view s)
{
    // Decode to code points and judge the code points.
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        const std::size_t n = SequenceLength(lead);
        if (n == 0 || i + n > s.size())
            return false;
        std::uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

std::string_view Trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool ModelAccepts(const std::string& app, const std::string& key, const std::string& value)
{
    const auto clean = [](std::string_view s) { return s.find_first_of("]=\r\n") == s.npos; };
    return clean(app) && clean(key) && Trimmed(key).substr(0, 1) != "[" &&
           value.find_first_of("\r\n") == std::string::npos && ModelValidUtf8(value);
}

int ModelInt(std::string_view s)
{
    s = s.substr(std::min(s.size(), s.find_first_not_of(" \t")));
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::string digits(s.substr(0, std::min(s.size(), s.find_first_not_of("0123456789"))));
    digits.erase(0, std::min(digits.size(), digits.find_first_not_of('0')));
    const std::string limit = negative ? "2147483648" : "2147483647";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits >= limit))
        return negative ? INT_MIN : INT_MAX;
    const long long magnitude = digits.empty() ? 0 : std::stoll(digits);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string ModelCut(const std::string& utf8, std::size_t room)
{
    std::size_t end = 0;
    while (end < utf8.size()) {
        const std::size_t n = SequenceLength(static_cast<unsigned char>(utf8[end]));
        if (end + n > room)
            break;
        end += n;
    }
    return utf8.substr(0, end);
}

bool SameName(std::string_view a, std::string_view b)
{
    a = Trimmed(a);
    b = Trimmed(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// ---- Calls into the store ------------------------------------------------

std::string Read(const std::string& app, const std::string& key, DWORD size)
{
    std::string buffer(size + 1, '\x7f');
    const DWORD n = GetPrivateProfileStringA(app.c_str(), key.c_str(), "\x01", buffer.data(), size,
                                             kFile);
    Check(size == 0 ? n == 0 : n < size, "length beyond the buffer");
    if (size == 0)
        return {};
    Check(buffer[n] == '\0', "text not NUL-terminated");
    Check(buffer[size] == '\x7f', "wrote past the buffer");
    buffer.resize(n);
    Check(ModelValidUtf8(buffer), "text handed back is not UTF-8");
    return buffer;
}

struct Probe {
    std::string app, key, text;
    int number;
};

Probe TakeProbe(std::string app, std::string key)
{
    Probe probe{std::move(app), std::move(key), {}, 0};
    probe.text = Read(probe.app, probe.key, 4096);
    probe.number = static_cast<int>(GetPrivateProfileIntA(probe.app.c_str(), probe.key.c_str(), -7, kFile));
    return probe;
}

void CheckRoundTrip(const std::string& app, const std::string& key, const std::string& value)
{
    Check(Read(app, key, static_cast<DWORD>(value.size() + 1)) == value, "value did not read back");
    Check(Read(app, key, 4096) == ModelCut(value, 4095), "value not cut as promised");
    const int number = static_cast<int>(GetPrivateProfileIntA(app.c_str(), key.c_str(), -7, kFile));
    Check(number == ModelInt(value), "integer did not read back");
}

void CheckUnchanged(const Probe& before, const std::string& app, const std::string& key)
{
    if (SameName(before.app, app) && SameName(before.key, key))
        return;
    const Probe after = TakeProbe(before.app, before.key);
    Check(after.text == before.text && after.number == before.number, "another key changed");
}

std::string CString(FuzzedDataProvider& data, std::size_t maxLength)
{
    const std::string raw = data.ConsumeRandomLengthString(maxLength);
    return raw.substr(0, raw.find('\0'));  // a C string ends at its first NUL
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("XDG_CONFIG_HOME", nivora::fuzz::ScratchFolder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string app = CString(data, 40);
    const std::string key = CString(data, 40);
    const std::string value = CString(data, 6000);
    const DWORD smallSize = data.ConsumeIntegralInRange<DWORD>(0, 16);
    const std::string file = data.ConsumeRemainingBytesAsString();
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out << file;
    }

    Read(app, key, smallSize);
    const Probe others[] = {TakeProbe(app, key), TakeProbe("Pelnaro_Section", "pass"),
                            TakeProbe(app, "start"), TakeProbe("other", key)};

    const bool accepted = WritePrivateProfileStringA(app.c_str(), key.c_str(), value.c_str(), kFile);
    Check(accepted == ModelAccepts(app, key, value), "write accepted or refused against the model");
    if (!accepted) {
        Check(Slurp() == file, "refused write changed the file");
        return 0;
    }
    CheckRoundTrip(app, key, value);
    for (const Probe& probe : others)
        CheckUnchanged(probe, app, key);
    return 0;
}
