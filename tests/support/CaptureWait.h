#pragma once
// Waiting, in a test, for a device's capture to end by itself: its input
// went away, its signal ran out, or the disk refused the take.
#include "platform/mci/MciTesting.h"

#include <chrono>
#include <string>
#include <thread>

namespace nivora::test {

// Waits (20 s at most) until the capture of alias has ended; false if it has not.
inline bool WaitForCaptureEnd(const std::string& alias)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mci::MciCaptureEnded(alias)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace nivora::test
