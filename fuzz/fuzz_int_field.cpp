// The dialog's integer field against an independent model built on the C
// library's strtol: any box text gives the same value, or the same failure.
//
// The model: only the first 31 bytes count (a C string: up to a NUL); skip
// leading blanks and tabs and note the character that follows; convert with
// strtol in base 10 (which skips any white space and takes a sign), clamped
// to 32 bits; a 0 fails unless that character was the digit 0; after the
// number only blanks and tabs may follow.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framework/IntegerField.h"

namespace {

std::optional<int> Model(std::string_view text)
{
    std::string box(text.substr(0, 31));
    box = box.c_str();
    const char* p = box.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    const char first = *p;
    char* end = nullptr;
    errno = 0;
    const long wide = std::strtol(p, &end, 10);
    const int value = wide > INT_MAX ? INT_MAX : wide < INT_MIN ? INT_MIN : static_cast<int>(wide);
    if (value == 0 && first != '0')
        return std::nullopt;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return value;
}

std::string Show(const std::optional<int>& v)
{
    return v ? std::to_string(*v) : std::string("fails");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const std::optional<int> got = nivora::ParseIntegerField(text);
    const std::optional<int> expected = Model(text);
    if (got != expected) {
        std::fprintf(stderr, "fuzz_int_field: got %s, the model says %s\n", Show(got).c_str(),
                     Show(expected).c_str());
        std::abort();
    }
    return 0;
}
