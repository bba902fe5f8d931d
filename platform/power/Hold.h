#pragma once
// Private to platform/power: the program may not include this header.
//
// One request to keep the desktop awake, from the first question to the
// last release. It lives on the keep-awake thread (never the dialog's), so
// its D-Bus steps may wait: connecting, asking, confirming.
//
// It asks, in turn, the services that can really hold suspend back, and
// counts a hold only once the service has confirmed it:
//   1. a session manager (org.gnome.SessionManager: GNOME, MATE, Cinnamon,
//      Budgie), given Nivora's application id; confirmed when GetInhibitors
//      lists a hold of suspend under that id (by IsInhibited, which any
//      program's hold satisfies, only where it cannot list them);
//   2. a power manager (org.freedesktop.PowerManagement: KDE Plasma, Xfce);
//      confirmed by HasInhibit;
//   3. the desktop portal, first in a sandbox, elsewhere only when neither
//      of the above is on the bus; a Response of 0 alone counts, and when a
//      session manager is in sight it must confirm too;
//   4. logind's "sleep" lock, a file descriptor.
// Each is a row of one table (Hold.cpp): where it is, how it is asked, how
// a grant is confirmed and how it is let go; one path walks the rows.
// Any refusal, error, negative answer or silence past the limit moves on to
// the next. A question that goes unanswered is never abandoned: it is
// handed to a LateAnswer, which withdraws a grant that comes late.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>

class QDBusPendingCall;

namespace nivora::power {

struct Service;

// What the program asked for; `wanted` is cleared by the dialog's thread on
// release, so that a chain of questions under way stops at the next step.
struct Request {
    QString who;
    QString why;
    std::shared_ptr<std::atomic<bool>> wanted;
};

class Hold : public QObject {
    Q_OBJECT
public:
    explicit Hold(Request request);
    // Lets go of whatever is still held, at once; a portal question still
    // out is handed on, never dropped.
    ~Hold() override;

    const Request& Asked() const { return request_; }
    void Start();
    // The owner is done with it: let go now if held, once the answer lands
    // if a question is out. The hold deletes itself when nothing is left.
    void Release();
    bool Finished() const { return stage_ == Stage::Done; }

private slots:
    void PortalResponse(uint response, const QVariantMap& results);

private:
    // The table's rows name the steps below where their service differs.
    friend struct Service;
    enum class Stage { Idle, Asking, WaitingForPortal, Held, Done };

    bool Wanted() const { return request_.wanted->load(); }
    void Next();
    void Failed(const QString& why);
    void Granted();
    void LetGo();
    void Finish();
    bool ConnectSession(QString& why);
    void PortalSilent();
    void StopWaitingForPortal();

    // The rows' own steps: asking, confirming, letting go.
    void AskForCookie();
    void AskPortal();
    void TakeDescriptor();
    bool ConfirmOwnHold(QString& why);
    bool ConfirmByHasInhibit(QString& why);
    bool ConfirmBySessionManager(QString& why);
    void ReturnCookie();
    void ClosePortalRequest();
    void CloseDescriptor();

    Request request_;
    Stage stage_ = Stage::Idle;
    std::deque<const Service*> plan_;
    QStringList tried_;
    const Service* service_ = nullptr;  // the one asked, and holding once held
    QString session_;        // named connection to the session bus, empty when closed
    bool sessionManager_ = false;  // org.gnome.SessionManager is on the session bus
    uint cookie_ = 0;        // the session or power manager's cookie while held
    QString portalRequest_;  // the portal's request object, asked or held
    QTimer portalLimit_;     // the portal's time to answer
    int lock_ = -1;          // logind's file descriptor while held
};

// A question its hold gave up on for silence, never abandoned: its
// connection stays open until the service has dealt with it, so that a
// grant made late does not outlive the program's wish. A portal question
// waits for its Response and closes a grant at once; a question to a
// session or power manager waits for its own reply, and closing the
// connection then takes back whatever it granted. Deletes itself, with the
// connection, when done.
class LateAnswer : public QObject {
    Q_OBJECT
public:
    // Waits for the portal request's Response.
    LateAnswer(QString connection, QString request, QObject* parent);
    // Waits for the reply to `question`, asked on that connection.
    LateAnswer(QString connection, const QDBusPendingCall& question, QObject* parent);
    ~LateAnswer() override;

private slots:
    void PortalResponse(uint response, const QVariantMap& results);

private:
    QString connection_;
    QString request_;
};

// Takes one of logind's block locks, `what` ("sleep", "handle-lid-switch"),
// on the system bus. Returns its file descriptor, close-on-exec, which the
// caller closes to let go; -1 with `failure` saying why. Each step waits a
// few seconds at most: never call it on the dialog's thread.
int TakeLogindLock(const QString& what, const QString& who, const QString& why, QString& failure);

// The keep-awake thread's object: whatever is posted to it runs on that
// thread, in the order posted. Made at the first call, kept for the process.
QObject* WorkerHome();

// Writes "<program>: <line>" on stderr unless `said` is set, and sets it.
void SayOnce(std::atomic<bool>& said, const QString& line);
// Writes `text` as the one line on stderr, unless one was written already.
void ReportFailureOnce(const QString& text);
// Called as a hold and a late portal question end.
void HoldFinished();
void LateAnswerBegun();
void LateAnswerEnded();

} // namespace nivora::power
