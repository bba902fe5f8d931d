// Realises a dialog template's controls as Qt widgets: pixel geometry from
// dialog units through the dialog font's base units, texts, styles, z-order
// and tab order.
#include "DialogWidget.h"
#include "DropDownCombo.h"
#include "platform/framework/EventGate.h"
#include "FieldWidth.h"
#include "Internal.h"
#include "SpinWidget.h"
#include "Accessibility.h"

#include "platform/framework/Controls.h"

#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace nivora {
namespace {

// Compares as Latin-1 text, ignoring case; a null className never matches, so such an item falls
// through to a plain QWidget and a plain CWnd.
bool ClassIs(const char* className, const char* expected)
{
    return className && QString::fromLatin1(className).compare(QString::fromLatin1(expected), Qt::CaseInsensitive) == 0;
}

// Controls without WS_TABSTOP still take focus on a click but are left out of the Tab chain.
Qt::FocusPolicy FocusFor(DWORD style)
{
    return (style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

QWidget* MakeEdit(const DialogItem& item, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setFrame((item.style & WS_BORDER) != 0);
    edit->setMaxLength(32767);
    edit->setFocusPolicy(FocusFor(item.style));
    // Without ES_AUTOHSCROLL, typing stops once the text would overflow the field's visible width.
    if (!(item.style & ES_AUTOHSCROLL))
        edit->setValidator(new FieldWidthValidator(edit));
    edit->setReadOnly((item.style & ES_READONLY) != 0);
    return edit;
}

// A click of a person never arrives while the thread waits for long work,
// but a press by assistive technology (or by code) can: it waits too, and
// reaches the dialog once the work is done, as it would after a blocking call.
void Clicked(QPushButton* button, int id)
{
    // The dialog is looked up when the press is delivered, not when it happens, so if the button's
    // window has no window object by then, nothing is sent.
    DeliverNonInput(button, [button, id] {
        if (CWnd* dialog = WndOf(button->window()))
            SendCommand(*dialog, id, BN_CLICKED, button);
    });
}

QWidget* MakeButton(const DialogItem& item, QWidget* parent)
{
    // Only BS_GROUPBOX becomes a QGroupBox; every other value of the type bits becomes a push
    // button.
    if ((item.style & BS_TYPEMASK) == BS_GROUPBOX) {
        auto* group = new QGroupBox(parent);
        group->setFocusPolicy(Qt::NoFocus);
        // A frame drawn around other controls must never take their clicks.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        return group;
    }
    auto* button = new QPushButton(parent);
    // With auto-default off, focus never moves the default; only BS_DEFPUSHBUTTON marks the button
    // that Enter presses when the focus is not on a button.
    button->setAutoDefault(false);
    button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    button->setFocusPolicy(FocusFor(item.style));
    const int id = item.id;
    QObject::connect(button, &QPushButton::clicked, button, [button, id] { Clicked(button, id); });
    return button;
}

QWidget* MakeStatic(const DialogItem& item, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    const DWORD type = item.style & SS_TYPEMASK;
    // An icon static shows its icon resource at 32 by 32 pixels and skips wrapping and alignment;
    // an icon that does not resolve leaves the label empty.
    if (type == SS_ICON) {
        if (const QIcon* icon = IconOf(LoadIconResource(item.iconId)))
            label->setPixmap(icon->pixmap(32, 32));
        return label;
    }
    label->setWordWrap(true);
    const Qt::Alignment horizontal = type == SS_CENTER ? Qt::AlignHCenter
        : type == SS_RIGHT                            ? Qt::AlignRight
                                                      : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

// Runs the same class tests as MakeControl, so each widget gets the window object of its own kind;
// an unknown or missing class gets a base CWnd.
std::unique_ptr<CWnd> WindowObjectFor(const DialogItem& item)
{
    if (ClassIs(item.className, WC_EDITA))
        return std::make_unique<CEdit>();
    if (ClassIs(item.className, WC_COMBOBOXA))
        return std::make_unique<CComboBox>();
    if (ClassIs(item.className, UPDOWN_CLASSA))
        return std::make_unique<CSpinButtonCtrl>();
    if (ClassIs(item.className, WC_STATICA))
        return std::make_unique<CStatic>();
    if (ClassIs(item.className, WC_BUTTONA))
        return std::make_unique<CButton>();
    return std::make_unique<CWnd>();
}

QWidget* MakeControl(const DialogItem& item, QWidget* parent)
{
    if (ClassIs(item.className, WC_EDITA))
        return MakeEdit(item, parent);
    if (ClassIs(item.className, WC_BUTTONA))
        return MakeButton(item, parent);
    if (ClassIs(item.className, WC_STATICA))
        return MakeStatic(item, parent);
    if (ClassIs(item.className, WC_COMBOBOXA)) {
        auto* combo = new DropDownCombo(item.style, parent);
        combo->setFocusPolicy(FocusFor(item.style));
        return combo;
    }
    if (ClassIs(item.className, UPDOWN_CLASSA))
        return new SpinWidget(item.style, parent);
    qWarning("nivora: dialog control of unknown class %s", item.className ? item.className : "(none)");
    // The plain widget still gets its index, id and geometry, so the template positions of later
    // items stay aligned.
    return new QWidget(parent);
}

void PlaceControl(const DialogItem& item, QWidget* control, const BaseUnits& base)
{
    // Each of the four values is converted on its own: x 10 and cx 5 with base.x 6 give 15 and 8
    // (7.5 rounded up).
    const int x = DialogUnitsToPixelsX(item.x, base);
    const int y = DialogUnitsToPixelsY(item.y, base);
    const int cx = DialogUnitsToPixelsX(item.cx, base);
    const int cy = DialogUnitsToPixelsY(item.cy, base);
    auto* combo = qobject_cast<DropDownCombo*>(control);
    if (!combo) {
        control->setGeometry(x, y, cx, cy);
        return;
    }
    // A drop-down combo's template height is that of its dropped list; the
    // control itself is as high as its field.
    control->setGeometry(x, y, cx, combo->sizeHint().height());
    // The list shows as many rows as fit in the template height left below the field.
    combo->SetDroppedHeight(cy);
}

} // namespace

int DialogUnitsToPixelsX(int units, const BaseUnits& base)
{
    // One horizontal dialog unit is a quarter of base.x, rounded half away from zero: 5 units at
    // base.x 7 give 35 / 4 = 8.75, so 9 pixels.
    return static_cast<int>(std::lround(static_cast<double>(units) * base.x / 4.0));
}

int DialogUnitsToPixelsY(int units, const BaseUnits& base)
{
    // One vertical unit is an eighth of base.y: 12 units at base.y 16 give 24 pixels.
    return static_cast<int>(std::lround(static_cast<double>(units) * base.y / 8.0));
}

BaseUnits DialogBaseUnits(const char* faceName, int pointSize, int weight, bool italic)
{
    // The substitutions go in before the font is built, so a substituted face name resolves to an
    // installed font.
    InstallFontSubstitutions();
    QFont font(ToQt(faceName));
    // A zero or negative size or weight in the template falls back to 9 points and weight 400.
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    font.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : 400));
    font.setItalic(italic);
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average letter width, truncated; adding 1 and halving rounds it,
    // so a total width of 364 gives 14, then 15 / 2 = 7.
    return BaseUnits{ (letters / 26 + 1) / 2, metrics.height() };
}

void InstallFontSubstitutions()
{
    // The static local runs the lambda once, so later calls from DialogBaseUnits and
    // EnsureDialogSupport add nothing.
    static const bool installed = [] {
        // Registers a substitute for each of two face names that a template may ask for.
        QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
        QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
        return true;
    }();
    (void)installed;
}

QWidget* ControlAt(const CWnd* dialog, int templateIndex)
{
    QWidget* window = WidgetOf(dialog);
    if (!window)
        return nullptr;
    // Only direct children are searched, and the match is on the template position, not the
    // control id, so items that share an id are still told apart.
    for (QObject* child : window->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && control->property(kPropIndex).isValid() && control->property(kPropIndex).toInt() == templateIndex)
            return control;
    }
    return nullptr;
}

void SendCommand(CWnd& dialog, int id, UINT code, QWidget* control)
{
    // The control id goes in the low word of wParam and the notification code in the high word;
    // lParam carries the control widget, or null when there is none.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

void BuildControls(const DialogTemplate& dialogTemplate, DialogWidget* window, const BaseUnits& base)
{
    QWidget* previous = nullptr;
    QWidget* lastTabStop = nullptr;
    std::vector<QWidget*> frames;
    int index = 0;
    for (const DialogItem& item : dialogTemplate.items) {
        QWidget* control = MakeControl(item, window);
        // index advances for every item, even one of unknown class, so kPropIndex equals the
        // template position that ControlAt searches for.
        control->setProperty(kPropIndex, index++);
        control->setProperty(kPropId, item.id);
        control->setProperty(kPropStyle, static_cast<qulonglong>(item.style));
        PlaceControl(item, control, base);
        SetWidgetText(control, ToQt(item.text));
        auto wnd = WindowObjectFor(item);
        WndAccess::Attach(*wnd, control);
        // The value that Attach stored under kPropWnd is moved to kPropDefaultWnd and kPropWnd is
        // cleared; the object itself stays alive because the window adopts it next.
        control->setProperty(kPropDefaultWnd, control->property(kPropWnd));
        control->setProperty(kPropWnd, QVariant());
        window->Adopt(std::move(wnd));
        // With UDS_AUTOBUDDY, the spin pairs with the control built just before it in the
        // template; as the first item it gets nullptr.
        if (auto* spin = qobject_cast<SpinWidget*>(control); spin && (item.style & UDS_AUTOBUDDY))
            spin->SetBuddy(previous);
        control->setEnabled(!(item.style & WS_DISABLED));
        control->setVisible((item.style & WS_VISIBLE) != 0);
        if (qobject_cast<QGroupBox*>(control))
            frames.push_back(control);
        // The Tab chain follows template order and links only WS_TABSTOP controls that can take
        // focus, so a group box with WS_TABSTOP is skipped.
        if ((item.style & WS_TABSTOP) && control->focusPolicy() != Qt::NoFocus) {
            if (lastTabStop)
                QWidget::setTabOrder(lastTabStop, control);
            lastTabStop = control;
        }
        previous = control;
    }
    // Frames are lowered only after every control exists, so each frame ends up below all
    // controls, including those built before it.
    for (QWidget* frame : frames)
        frame->lower();
    NameControlsFromTemplate(window);
}

} // namespace nivora
