/*
 * Supplies the current time from a replaceable source: a test installs a function, and with none
 * installed the clock falls back to time().
 */
#include "platform/framework/Clock.h"

#include <utility>

namespace nivora {
namespace {

std::function<time_t()>& Source()
{
    static std::function<time_t()> source;
    return source;
}

} // namespace

time_t Now()
{
    const auto& source = Source();
    return source ? source() : time(nullptr);
}

void SetClockForTesting(std::function<time_t()> source)
{
    Source() = std::move(source);
}

} // namespace nivora
