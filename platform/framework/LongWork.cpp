#include "platform/framework/LongWork.h"
#include "LongWorkWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <thread>
#include <vector>

namespace {

int g_waits = 0; // nested waits on the user-interface thread
bool g_inPlace = false;
std::vector<std::function<void()>>& Held()
{
    static std::vector<std::function<void()>> held;
    return held;
}

// Work running for a waiting user-interface thread.
std::mutex g_runningMutex;
std::condition_variable g_runningEnded;
int g_running = 0;

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

namespace nivora {

bool WaitingForLongWork()
{
    return g_waits > 0;
}

void AfterLongWork(std::function<void()> then)
{
    Held().push_back(std::move(then));
}

void RunLongWorkInPlace()
{
    g_inPlace = true;
}

void WaitOutLongWork()
{
    std::unique_lock lock(g_runningMutex);
    g_runningEnded.wait(lock, [] { return g_running == 0; });
}

void RunLongWork(const std::function<void()>& work)
{
    if (g_inPlace || !OnUserInterfaceThread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    ++g_waits;
    {
        std::lock_guard lock(g_runningMutex);
        ++g_running;
    }
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true);
        {
            std::lock_guard lock(g_runningMutex);
            --g_running;
        }
        g_runningEnded.notify_all();
        // Wakes the loop; dropped with the loop should it be gone already.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // What must wait and is no user input (a tick, the end of the session, a
    // button pressed by code) holds itself back while WaitingForLongWork().
    // A loop quit from elsewhere (QCoreApplication::exit) does not end the
    // wait.
    while (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (--g_waits == 0) {
        std::vector<std::function<void()>> held;
        held.swap(Held());
        for (const auto& then : held)
            then();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace nivora
