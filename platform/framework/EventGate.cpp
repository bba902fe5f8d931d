#include "platform/framework/EventGate.h"

#include "LongWorkWait.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace nivora {
namespace {

// The contexts of Piling::One sources with an event held or posted. A context
// deleted meanwhile leaves a null entry, which matches no live object.
std::vector<QPointer<QObject>>& Pending()
{
    static std::vector<QPointer<QObject>> pending;
    return pending;
}

bool IsPending(const QObject* context)
{
    const auto& pending = Pending();
    return std::find(pending.begin(), pending.end(), context) != pending.end();
}

void SetPending(QObject* context, bool on)
{
    auto& pending = Pending();
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [context](const QPointer<QObject>& entry) { return !entry || entry == context; }),
                  pending.end());
    if (on)
        pending.emplace_back(context);
}

// What the handlers running now hand over to a loop nested in them,
// innermost last.
std::vector<std::function<void()>>& HandOvers()
{
    static std::vector<std::function<void()>> handOvers;
    return handOvers;
}

} // namespace

void RunNestedLoop(const std::function<void()>& exec)
{
    for (const auto& handOver : HandOvers())
        handOver();
    exec();
}

void RunHandingOverToNestedLoops(const std::function<void()>& handler, std::function<void()> handOver)
{
    HandOvers().push_back(std::move(handOver));
    struct Pop {
        ~Pop() { HandOvers().pop_back(); }
    } pop;
    handler();
}

void DeliverNonInput(QObject* context, std::function<void()> act, Piling piling)
{
    if (piling == Piling::One && IsPending(context))
        return; // the one on its way stands for this one
    if (!WaitingForLongWork()) {
        act();
        return;
    }
    if (piling == Piling::One)
        SetPending(context, true);
    // Posted rather than run when the wait ends, so that the handler that
    // waited goes on first, and through the gate again, in case the loop
    // that serves it is that of a later wait.
    AfterLongWork([context = QPointer<QObject>(context), act = std::move(act), piling]() mutable {
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context.data(),
            [context = context.data(), act = std::move(act), piling]() mutable {
                if (piling == Piling::One)
                    SetPending(context, false);
                DeliverNonInput(context, std::move(act), piling);
            },
            Qt::QueuedConnection);
    });
}

} // namespace nivora
