/*
 * Message boxes and modal dialogs go through one User, so a test can answer them in place of a
 * person. CurrentUser hands back the User a test installed, or else one RealUser. RealUser builds
 * a QMessageBox from the request: the MB_TYPEMASK bits of the type pick the buttons and the
 * MB_ICONMASK bits pick the icon. It runs the box in a nested loop and maps the clicked button
 * back to its ID value. Modal dialogs are handed to RunNestedModalLoop.
 */
#include "platform/framework/UserSeam.h"

#include "Internal.h"
#include "platform/framework/EventGate.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace nivora {
namespace {

// One button of a box: the ID returned when it is clicked, its label, and the role Qt uses to
// place it.
struct ButtonLook {
    int id;
    const char* text;
    QMessageBox::ButtonRole role;
};

// Only the MB_TYPEMASK bits choose the set, and any other value, MB_OK among them, gets a single
// OK. For example, MB_YESNOCANCEL | MB_ICONQUESTION gives yes, no, cancel, in that order.
std::vector<ButtonLook> ButtonsFor(UINT type)
{
    const ButtonLook ok{ IDOK, "OK", QMessageBox::AcceptRole };
    const ButtonLook cancel{ IDCANCEL, "キャンセル", QMessageBox::RejectRole };
    const ButtonLook yes{ IDYES, "はい(&Y)", QMessageBox::YesRole };
    const ButtonLook no{ IDNO, "いいえ(&N)", QMessageBox::NoRole };
    const ButtonLook abort{ IDABORT, "中止(&A)", QMessageBox::RejectRole };
    const ButtonLook retry{ IDRETRY, "再試行(&R)", QMessageBox::AcceptRole };
    const ButtonLook ignore{ IDIGNORE, "無視(&I)", QMessageBox::AcceptRole };
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return { ok, cancel };
    case MB_ABORTRETRYIGNORE: return { abort, retry, ignore };
    case MB_YESNOCANCEL: return { yes, no, cancel };
    case MB_YESNO: return { yes, no };
    case MB_RETRYCANCEL: return { retry, cancel };
    default: return { ok };
    }
}

// Only the icon bits count, and a value not listed gets no icon.
QMessageBox::Icon IconFor(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The person at the desk: real boxes and real nested loops.
class RealUser : public User {
public:
    int AnswerMessageBox(const MessageBoxRequest& request) override
    {
        QWidget* owner = WidgetOf(request.owner);
        QMessageBox box(IconFor(request.type), ToQt(request.caption), ToQt(request.text), QMessageBox::NoButton,
                        owner ? owner->window() : nullptr);
        box.setTextFormat(Qt::PlainText);
        std::vector<std::pair<QAbstractButton*, int>> buttons;
        for (const ButtonLook& shape : ButtonsFor(request.type))
            buttons.emplace_back(box.addButton(QString::fromUtf8(shape.text), shape.role), shape.id);
        // The first button of the set is the default, so Enter answers OK, Yes, Abort or Retry.
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
        // The box runs through RunNestedLoop, so a window timer whose handler opened it goes on
        // ticking while it is open.
        RunNestedLoop([&box] { box.exec(); });
        // The clicked button is matched by pointer against the buttons recorded as they were
        // added.
        for (const auto& [button, id] : buttons) {
            if (box.clickedButton() == button)
                return id;
        }
        // Closed without a button: what the original returns for the box.
        const UINT kind = request.type & MB_TYPEMASK;
        // A box closed without a button answers by its kind: MB_OK gives IDOK, MB_YESNO gives
        // IDNO, and every other kind gives IDCANCEL.
        return kind == MB_OK ? IDOK : (kind == MB_YESNO ? IDNO : IDCANCEL);
    }

    void RunModalDialog(CDialog& dialog) override { RunNestedModalLoop(dialog); }
};

// Created on first use and kept for the life of the process.
RealUser& Real()
{
    static RealUser real;
    return real;
}

// Not owned here, and null until a test installs a User.
User*& Installed()
{
    static User* installed = nullptr;
    return installed;
}

} // namespace

// Resolved on every call, so installing or removing a User takes effect at the next box or dialog.
User& CurrentUser()
{
    return Installed() ? *Installed() : Real();
}

// Only the pointer is kept, so the caller must keep the User alive while it is installed; nullptr
// brings back the real one.
void SetUserForTesting(User* user)
{
    Installed() = user;
}

} // namespace nivora
