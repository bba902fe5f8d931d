#include "platform/framework/CTime.h"

#include "platform/framework/Clock.h"
#include "Internal.h"

#include <ctime>

CTime CTime::GetCurrentTime()
{
    // localtime_r() keeps the zone it read first; a laptop carried into
    // another zone while a reservation is armed must follow the new one.
    nivora::FollowTimeZone();
    CTime now(nivora::Now());
    now.Local(); // in the zone of this moment
    return now;
}

const std::tm& CTime::Local() const
{
    if (!m_localKnown) {
        localtime_r(&m_time, &m_local);
        m_localKnown = true;
    }
    return m_local;
}

int CTime::GetYear() const { return Local().tm_year + 1900; }
int CTime::GetMonth() const { return Local().tm_mon + 1; }
int CTime::GetDay() const { return Local().tm_mday; }
int CTime::GetHour() const { return Local().tm_hour; }
int CTime::GetMinute() const { return Local().tm_min; }
int CTime::GetSecond() const { return Local().tm_sec; }
int CTime::GetDayOfWeek() const { return Local().tm_wday + 1; }

CString CTime::Format(const char* pattern) const
{
    if (!pattern || !*pattern)
        return CString();
    const std::tm& parts = Local();
    char buffer[4096];
    const size_t length = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return CString(buffer, static_cast<int>(length));
}
