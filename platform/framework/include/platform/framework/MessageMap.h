#pragma once
// Message maps: each class that handles messages lists them between
// BEGIN_MESSAGE_MAP(theClass, baseClass) and END_MESSAGE_MAP() in its .cpp
// file and puts DECLARE_MESSAGE_MAP() in its class. A message is looked up
// in the class's own map first, then in its base class's map, and so on up
// to CCmdTarget; the first matching entry handles it.
//
// Handlers are named as in the original (unqualified, e.g. OnReserve, or
// qualified with a base class, e.g. CWinApp::OnHelp); the entry calls them
// on the object the map belongs to, so virtual handlers dispatch virtually.
#include "platform/framework/WinDefs.h"

class CCmdTarget;

// Calls one handler; returns the message's result.
using AFX_PMSG = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message (WM_COMMAND for commands and notifications)
    UINT nCode;     // WM_COMMAND: notification code (BN_CLICKED, or 0 for commands)
    UINT nID;       // WM_COMMAND: first control or command id
    UINT nLastID;   // WM_COMMAND: last id of the range
    AFX_PMSG pfn;   // nullptr ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // nullptr at CCmdTarget
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                              \
public:                                                    \
    static const AFX_MSGMAP* GetThisMessageMap();          \
    const AFX_MSGMAP* GetMessageMap() const override;      \
                                                           \
protected:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                   \
    {                                                                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                      \
            { 0, 0, 0, 0, nullptr }                                            \
        };                                                                     \
        static const AFX_MSGMAP messageMap = { &TheBaseClass::GetThisMessageMap, \
                                               &messageEntries[0] };           \
        return &messageMap;                                                    \
    }

// Commands (menu, accelerator, button click with code 0).
#define ON_COMMAND(id, memberFxn)                                                   \
    { WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id),         \
      [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                           \
          static_cast<ThisClass*>(target)->memberFxn();                             \
          return 0;                                                                 \
      } },

// A notification `code` from control `id`.
#define ON_CONTROL(code, id, memberFxn)                                             \
    { WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
      [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                           \
          static_cast<ThisClass*>(target)->memberFxn();                             \
          return 0;                                                                 \
      } },

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

// Any message, handler LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn)                                              \
    { static_cast<UINT>(message), 0, 0, 0,                                          \
      [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {             \
          return static_cast<ThisClass*>(target)->memberFxn(wParam, lParam);        \
      } },

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                          \
    { WM_SYSCOMMAND, 0, 0, 0,                                                       \
      [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {             \
          static_cast<ThisClass*>(target)->OnSysCommand(static_cast<UINT>(wParam), lParam); \
          return 0;                                                                 \
      } },

// void OnEndSession(BOOL bEnding)
#define ON_WM_ENDSESSION()                                                          \
    { WM_ENDSESSION, 0, 0, 0,                                                       \
      [](CCmdTarget* target, WPARAM wParam, LPARAM) -> LRESULT {                    \
          static_cast<ThisClass*>(target)->OnEndSession(static_cast<BOOL>(wParam)); \
          return 0;                                                                 \
      } },

// void OnPaint()
#define ON_WM_PAINT()                                                               \
    { WM_PAINT, 0, 0, 0,                                                            \
      [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                           \
          static_cast<ThisClass*>(target)->OnPaint();                               \
          return 0;                                                                 \
      } },

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                       \
    { WM_QUERYDRAGICON, 0, 0, 0,                                                    \
      [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                           \
          return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(target)->OnQueryDragIcon()); \
      } },

// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER()                                                               \
    { WM_TIMER, 0, 0, 0,                                                            \
      [](CCmdTarget* target, WPARAM wParam, LPARAM) -> LRESULT {                    \
          static_cast<ThisClass*>(target)->OnTimer(static_cast<UINT_PTR>(wParam));  \
          return 0;                                                                 \
      } },

// void OnClose()
#define ON_WM_CLOSE()                                                               \
    { WM_CLOSE, 0, 0, 0,                                                            \
      [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                           \
          static_cast<ThisClass*>(target)->OnClose();                               \
          return 0;                                                                 \
      } },

// The root of every message map. Objects that receive commands or window
// messages derive from it.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Looks up a WM_COMMAND (`nID`, notification `nCode`) in the map chain and
    // runs the first matching handler. TRUE when one ran.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    // Runs the first entry for a non-command `message`; TRUE (and the
    // handler's result in *result) when one ran.
    BOOL DispatchMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};
