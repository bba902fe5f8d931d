// Message maps: lookup order, chaining to base maps, command matching, the
// default processing.
#include "platform/framework/Framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by every handler below. The fixture's SetUp clears it, so each test compares only the
// entries its own messages produced.
std::vector<std::string> g_log;

class CBaseWnd : public CWnd {
public:
    afx_msg void OnTimer(UINT_PTR id) { g_log.push_back("base timer " + std::to_string(id)); }
    afx_msg void OnPaint() { g_log.push_back("base paint"); }
    virtual void OnApply() { g_log.push_back("base apply"); }
    afx_msg void OnRange() { g_log.push_back("range"); }

protected:
    // Serves as the default processing for both window classes. It logs the message and both
    // parameters in decimal and returns 77, so a test sees what fell through and with which
    // arguments; for example, WM_USER + 5 with 3 and -4 gives "default 1029 3 -4".
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        g_log.push_back("default " + std::to_string(message) + " " + std::to_string(wParam) + " "
                        + std::to_string(lParam));
        return 77;
    }

    DECLARE_MESSAGE_MAP()
};

// Searched after CDerivedWnd's own map. The last entry is written out by hand to cover command ids
// 200 to 209 with code CN_COMMAND: 205 reaches OnRange, while 210 falls through to the default.
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_COMMAND(100, OnApply)
    { WM_COMMAND, CN_COMMAND, 200, 209, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {
          static_cast<CBaseWnd*>(t)->OnRange();
          return 0;
      } },
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
public:
    afx_msg void OnPaint()
    {
        g_log.push_back("derived paint");
        // Hands the message being handled to DefWindowProc with its own arguments, which is why a
        // WM_PAINT (15) also logs "default 15 0 0".
        Default();
    }
    void OnApply() override { g_log.push_back("derived apply"); }
    afx_msg void OnChanged() { g_log.push_back("changed"); }
    afx_msg void OnSysCommand(UINT id, LPARAM) { g_log.push_back("sys " + std::to_string(id)); }

    DECLARE_MESSAGE_MAP()
};

// Entries here win over the base map's. ON_WM_PAINT shadows the base paint handler, while WM_TIMER
// is found only by chaining to CBaseWnd.
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
    ON_WM_PAINT()
    ON_EN_CHANGE(300, OnChanged)
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class MessageMapTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    CDerivedWnd wnd;
};

TEST_F(MessageMapTest, OwnEntryComesBeforeTheBaseClassEntry)
{
    wnd.SendMessage(WM_PAINT);
    EXPECT_EQ(g_log, (std::vector<std::string>{ "derived paint", "default 15 0 0" }));
}

TEST_F(MessageMapTest, BaseClassMapHandlesWhatTheOwnMapLacks)
{
    wnd.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{ "base timer 1" });
}

TEST_F(MessageMapTest, HandlersInTheMapDispatchVirtually)
{
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
    EXPECT_EQ(g_log, std::vector<std::string>{ "derived apply" });
}

TEST_F(MessageMapTest, CommandsMatchIdRangeAndNotificationCode)
{
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(205, 0), 0);
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(210, 0), 0);          // outside the range
    // BN_CLICKED is 0, so this wParam is just 300 and the fall-through logs "default 273 300 0".
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), 0);  // wrong code
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(300, EN_CHANGE), 0);
    // A command nothing handles goes on to the default processing.
    EXPECT_EQ(g_log, (std::vector<std::string>{ "range", "default 273 210 0", "default 273 300 0", "changed" }));
}

TEST_F(MessageMapTest, UnhandledMessageGoesToTheDefaultProcessingWithItsArguments)
{
    EXPECT_EQ(wnd.SendMessage(WM_USER + 5, 3, -4), 77);
    EXPECT_EQ(g_log, std::vector<std::string>{ "default 1029 3 -4" });
}

TEST_F(MessageMapTest, SystemCommandReachesItsHandlerWithTheFullValue)
{
    wnd.SendMessage(WM_SYSCOMMAND, 0x001F, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{ "sys 31" });
}

} // namespace
