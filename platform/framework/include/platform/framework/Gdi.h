#pragma once
// The little drawing the program does: the minimised window's icon.
#include "platform/framework/WinDefs.h"

class CWnd;
class QPainter;

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
using LPRECT = RECT*;

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    operator LPRECT() { return this; }
};

// A device context to paint on. Valid for the lifetime of the object.
class CDC {
public:
    virtual ~CDC();
    HDC GetSafeHdc() const { return m_hDC; }
    // Draws `icon` at its large size (SM_CXICON x SM_CYICON) with its top-left
    // corner at (x, y). FALSE for a null icon.
    BOOL DrawIcon(int x, int y, HICON icon);

    // The painter behind this context, for the framework's own drawing.
    QPainter* Painter() const { return m_painter; }

protected:
    HDC m_hDC = nullptr;
    QPainter* m_painter = nullptr;
};

// Paints `wnd` inside its WM_PAINT. During a paint the window itself asked
// for, it draws on the window; created at any other time it draws on a
// scratch surface of the window's size that is then discarded.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

private:
    struct Scratch;
    Scratch* m_scratch = nullptr;
};

// SM_CXICON/SM_CYICON are 32, SM_CXSMICON/SM_CYSMICON 16; the screen
// metrics come from the primary screen.
int GetSystemMetrics(int index);

// Draws `icon` on `hDC` (see CDC::DrawIcon).
BOOL DrawIcon(HDC hDC, int x, int y, HICON icon);
