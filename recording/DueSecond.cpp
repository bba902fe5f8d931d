#include "recording/DueSecond.h"

std::time_t NextDueSecond(const TimeOfDay& time, std::time_t from)
{
    std::tm today{};
    localtime_r(&from, &today);
    std::time_t best = -1;
    // Both readings of each day, standard and daylight time: mktime settles
    // a doubled time on either, and normalises a skipped one to another
    // reading, which the check below turns away.
    for (int day = 0; day < 8 && best < 0; ++day)
        for (int isDst : {0, 1}) {
            std::tm wanted{};
            wanted.tm_year = today.tm_year;
            wanted.tm_mon = today.tm_mon;
            wanted.tm_mday = today.tm_mday + day;
            wanted.tm_hour = time.hour;
            wanted.tm_min = time.minute;
            wanted.tm_sec = time.second;
            wanted.tm_isdst = isDst;
            const std::time_t candidate = std::mktime(&wanted);
            std::tm read{};
            if (candidate < from || !localtime_r(&candidate, &read))
                continue;
            if (read.tm_hour == time.hour && read.tm_min == time.minute && read.tm_sec == time.second
                && (best < 0 || candidate < best))
                best = candidate;
        }
    return best;
}
