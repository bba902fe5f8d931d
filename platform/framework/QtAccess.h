#pragma once
// The bridge between the framework's windows and their Qt widgets, for the
// framework itself and for tests that look at pixels, geometry or keys.
// The program never includes this.
#include "platform/framework/Wnd.h"

class QWidget;

namespace nivora {

// The widget of a window; nullptr when it has none.
QWidget* WidgetOf(const CWnd* wnd);
// The window object of a widget the framework created; nullptr otherwise.
CWnd* WndOf(const QWidget* widget);

// The control made from item `templateIndex` (0-based) of the dialog's
// template, also for controls without an id; nullptr when there is none.
QWidget* ControlAt(const CWnd* dialog, int templateIndex);

// Dialog base units of a template's font, in pixels (the original's average
// width of A-Z a-z and the font's height).
struct BaseUnits {
    int x;
    int y;
};
BaseUnits DialogBaseUnits(const char* faceName, int pointSize, int weight, bool italic);

// Dialog units to pixels, as the original maps them (MulDiv, rounding).
int DialogUnitsToPixelsX(int units, const BaseUnits& base);
int DialogUnitsToPixelsY(int units, const BaseUnits& base);

// Makes the dialog fonts of the templates resolve to the installed
// substitutes ("ＭＳ Ｐゴシック" to IPAPGothic). Idempotent.
void InstallFontSubstitutions();

} // namespace nivora
