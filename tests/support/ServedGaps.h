#pragma once
// How long a thread went without serving events: the moments it served
// them, and the longest stretch between two of them.
#include <algorithm>
#include <chrono>
#include <vector>

namespace nivora::test {

// The longest time between two moments of `times`, the window's own ends
// included, within [from, to].
inline std::chrono::steady_clock::duration LongestGap(std::vector<std::chrono::steady_clock::time_point> times,
                                                      std::chrono::steady_clock::time_point from,
                                                      std::chrono::steady_clock::time_point to)
{
    times.push_back(from);
    times.push_back(to);
    std::sort(times.begin(), times.end());
    std::chrono::steady_clock::duration longest{};
    auto last = from;
    for (const auto t : times) {
        if (t < from || t > to)
            continue;
        longest = std::max(longest, t - last);
        last = t;
    }
    return longest;
}

} // namespace nivora::test
