#pragma once
// CTime: a moment in seconds since the epoch. The calendar parts are the
// local time of that moment (localtime_r, with the system's time zone and
// daylight-saving rules), worked out once per value: for the current time
// when it is read, for any other moment when a part is first asked for.
#include "platform/framework/CString.h"

#include <ctime>

class CTime {
public:
    CTime() = default;
    CTime(time_t time) : m_time(time) {}

    // The current time, from the framework's clock (platform/framework/Clock.h).
    static CTime GetCurrentTime();

    time_t GetTime() const { return m_time; }
    int GetYear() const;
    int GetMonth() const;      // 1 to 12
    int GetDay() const;        // 1 to 31
    int GetHour() const;       // 0 to 23
    int GetMinute() const;     // 0 to 59
    int GetSecond() const;     // 0 to 60 (a leap second, where the system has one)
    int GetDayOfWeek() const;  // 1 (Sunday) to 7

    // strftime() of the local time; the empty string when the pattern yields
    // nothing or more than 4095 bytes.
    CString Format(const char* pattern) const;

    bool operator==(const CTime& other) const { return m_time == other.m_time; }
    bool operator!=(const CTime& other) const { return m_time != other.m_time; }

private:
    const std::tm& Local() const;
    time_t m_time = 0;
    // The clock's tick compares several parts of one reading; converting
    // once keeps the tick as cheap as a single localtime().
    mutable std::tm m_local{};
    mutable bool m_localKnown = false;
};
