/*
 * Backs the GUI test fixture: a clock pinned to one value until reset, fixed local times on a
 * single date, a teardown that resets hooks and fails on leftover windows, and helpers that find,
 * remove or overwrite the settings file.
 */
#include "tests/support/GuiTest.h"

#include "platform/framework/Clock.h"
#include "tests/support/TestHooks.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <fstream>

namespace nivora::test {

void GuiTest::TearDown()
{
    ResetTestHooks();
    ExpectNoWindowLeft();
}

void GuiTest::SetClock(time_t t)
{
    // The lambda captures t by value, so every read returns the same second until the next
    // SetClock; time never advances by itself.
    nivora::SetClockForTesting([t] { return t; });
}

time_t GuiTest::LocalTime(int hour, int minute, int second)
{
    std::tm parts{};
    // tm_mon counts from zero, so 2 is March; the date 2001-03-15 appears in take names as
    // "01_0315".
    parts.tm_year = 2001 - 1900;
    parts.tm_mon = 2;
    parts.tm_mday = 15;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return mktime(&parts);
}

void ExpectNoWindowLeft()
{
    // Flushing pending deferred deletes first keeps windows already scheduled for deletion from
    // being reported.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->parentWidget())
            continue;  // a popup of a window checked here itself
        ADD_FAILURE() << "window left behind: " << window->metaObject()->className() << " \""
                      << window->windowTitle().toStdString() << "\"";
        delete window;
    }
}

std::filesystem::path ProfilePath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const CWinApp* app = AfxGetApp();
    // With XDG_CONFIG_HOME unset and no application object this is "./nivora-test.INI".
    return std::filesystem::path(config ? config : ".") / (app ? app->m_pszProfileName : "nivora-test.INI");
}

void RemoveProfile()
{
    // The error_code overload makes a missing file a quiet no-op rather than an exception.
    std::error_code ignored;
    std::filesystem::remove(ProfilePath(), ignored);
}

void WriteProfileBytes(const std::string& bytes)
{
    std::ofstream out(ProfilePath(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace nivora::test
