/*
 * Reads and writes the main dialog's settings through the application object's profile calls, with
 * no caching. Times go in as one packed integer and come back through UnpackTime; texts go in and
 * come back as given, or as their defaults.
 */
#include "app/SettingsStore.h"

#include <cstdint>

namespace {

// The two spellings of the one section, as each key's calls use them.
constexpr const char* kSectionUpper = "Pelnaro_Section";
// The start and end reads and the pass, start and end writes use the upper spelling; every other
// call uses this one.
constexpr const char* kSectionLower = "pelnaro_section";

constexpr const char* kDefaultFolder = "c:\\";
constexpr const char* kDefaultRate = "11025";
constexpr const char* kDefaultBits = "8";
constexpr const char* kDefaultChannels = "モノラル";

// Without an application object, the default comes back and nothing is read.
int ReadInt(const char* section, const char* key, int def)
{
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileInt(section, key, def) : def;
}

CString ReadString(const char* section, const char* key, const char* def)
{
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileString(section, key, def) : CString(def);
}

} // namespace

int PackTime(const TimeOfDay& t)
{
    // For example, 13:05:09 packs to 130000 + 500 + 9 = 130509.
    const std::uint32_t packed = static_cast<std::uint32_t>(t.hour) * 10000u +
                                 static_cast<std::uint32_t>(t.minute) * 100u +
                                 static_cast<std::uint32_t>(t.second);
    return static_cast<int>(packed);  // modulo 2^32, well defined since C++20
}

TimeOfDay UnpackTime(int value)
{
    TimeOfDay t;
    // Unpacking 130509 gives hour 13, minute 1305 - 1300 = 5, second 130509 - 130500 = 9.
    t.hour = value / 10000;
    t.minute = value / 100 - t.hour * 100;
    t.second = value - (value / 100) * 100;
    return t;
}

TimeOfDay ReadStartTime()
{
    return UnpackTime(ReadInt(kSectionUpper, "start", 0));
}

TimeOfDay ReadEndTime()
{
    return UnpackTime(ReadInt(kSectionUpper, "end", 0));
}

CString ReadFolder()
{
    return ReadString(kSectionLower, "pass", kDefaultFolder);
}

CString ReadRate()
{
    return ReadString(kSectionLower, "sprate", kDefaultRate);
}

CString ReadBits()
{
    return ReadString(kSectionLower, "bitrate", kDefaultBits);
}

CString ReadChannels()
{
    return ReadString(kSectionLower, "channels", kDefaultChannels);
}

void WriteSettings(const CString& folder, const ArmedSchedule& schedule, const CString& rate,
                   const CString& bits, const CString& channels)
{
    CWinApp* app = AfxGetApp();
    // Without an application object, no key is written.
    if (!app)
        return;
    app->WriteProfileString(kSectionUpper, "pass", folder);
    app->WriteProfileInt(kSectionUpper, "start", PackTime(schedule.start));
    app->WriteProfileInt(kSectionUpper, "end", PackTime(schedule.end));
    app->WriteProfileString(kSectionLower, "sprate", rate);
    app->WriteProfileString(kSectionLower, "bitrate", bits);
    app->WriteProfileString(kSectionLower, "channels", channels);
}
