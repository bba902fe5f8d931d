#pragma once
// Private to platform/power: the program may not include this header.
//
// One request to keep the desktop awake, from the first question to the
// last release, as a small state machine driven by D-Bus answers on the
// user-interface thread. It asks the portal first and logind when the
// portal cannot be had; each bus gets a connection of its own, opened for
// this hold alone, so that closing it is itself a release the bus carries
// out (the portal drops the requests of a connection that closes).
#include <QObject>
#include <QString>

#include <functional>

class QDBusPendingCall;
class QDBusPendingCallWatcher;

namespace nivora::power {

class Hold : public QObject {
public:
    Hold(QString who, QString why);
    // Lets go of whatever is still held or asked for, at once.
    ~Hold() override;

    void Start();
    // The owner is done with it: let go now if held, when the answer lands
    // if still asked. The hold deletes itself once nothing is left to do.
    void Release();
    // Nothing is held or asked for any more (it is about to be deleted).
    bool Finished() const { return stage_ == Stage::Done; }

private:
    enum class Stage { Idle, AskingPortal, AskingLogind, HeldByPortal, HeldByLogind, Releasing, Done };

    void AskPortal();
    void PortalAnswered(const QDBusPendingCallWatcher& answer);
    void AskLogind();
    void LogindAnswered(const QDBusPendingCallWatcher& answer);
    void LetGo();
    void Finish();
    void Watch(const QDBusPendingCall& call, std::function<void(const QDBusPendingCallWatcher&)> then);
    static void Disconnect(QString& name);

    const QString who_;
    const QString why_;
    Stage stage_ = Stage::Idle;
    bool wanted_ = true;
    QString sessionConnection_;  // named connections, empty when closed
    QString systemConnection_;
    QString request_;            // the portal's request object while held
    int lock_ = -1;              // logind's file descriptor while held
    QString portalFailure_;
};

// Writes `text` as the one line on stderr, unless one was written already.
void ReportFailureOnce(const QString& text);

} // namespace nivora::power
