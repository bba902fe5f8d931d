#pragma once
// A sound server that takes connections at an address and never answers
// them, as one still starting (or stuck) does. What it took stays taken
// after it stops listening, until it goes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nivora::test {

class SilentSoundServer {
public:
    // `path`: the server's socket, as in PULSE_SERVER=unix:<path>.
    explicit SilentSoundServer(std::string path) : path_(std::move(path))
    {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        unlink(path_.c_str());
        listening_ = listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && listen(listener_, 16) == 0;
        if (listening_)
            taker_ = std::thread([this] { Take(); });
    }
    ~SilentSoundServer()
    {
        StopListening();
        for (const int taken : taken_)
            close(taken);
    }
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    bool Listening() const { return listening_; }
    std::size_t Taken() const
    {
        std::lock_guard lock(mutex_);
        return taken_.size();
    }
    // The address is free again for a real server; the connections taken
    // stay unanswered.
    void StopListening()
    {
        stop_.store(true);
        if (taker_.joinable())
            taker_.join();
        if (listener_ >= 0) {
            close(listener_);
            listener_ = -1;
            unlink(path_.c_str());
        }
    }

private:
    void Take()
    {
        for (;;) {
            pollfd p{listener_, POLLIN, 0};
            if (stop_.load() || poll(&p, 1, 50) < 0)
                return;
            if (p.revents & POLLIN) {
                const int taken = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (taken >= 0) {
                    std::lock_guard lock(mutex_);
                    taken_.push_back(taken);
                }
            }
        }
    }

    std::string path_;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<int> taken_;
    std::thread taker_;
};

} // namespace nivora::test
