#include "InputChoice.h"

#include "platform/audio/CaptureInput.h"
#include "PortAudioInput.h"
#include "SignalInput.h"

#include <mutex>
#include <optional>

namespace nivora::audio {

namespace {

enum class Choice { Default, Signal, None };

struct InputChoiceState {
    std::mutex mutex;
    Choice choice = Choice::Default;
    SignalShape signal;
};

InputChoiceState& State()
{
    static InputChoiceState state;
    return state;
}

} // namespace

void UseDefaultInput()
{
    std::lock_guard lock(State().mutex);
    State().choice = Choice::Default;
}

void UseSignalInput(const SignalShape& shape)
{
    std::lock_guard lock(State().mutex);
    State().choice = Choice::Signal;
    State().signal = shape;
}

void UseNoInput()
{
    std::lock_guard lock(State().mutex);
    State().choice = Choice::None;
}

std::unique_ptr<CaptureInput> OpenCaptureInput(std::string& why)
{
    Choice choice;
    SignalShape signal;
    {
        std::lock_guard lock(State().mutex);
        choice = State().choice;
        signal = State().signal;
    }
    switch (choice) {
    case Choice::Signal:
        return MakeSignalInput(signal);
    case Choice::None:
        why = "there is no audio input";
        return nullptr;
    case Choice::Default:
        break;
    }
    return OpenPortAudioInput(why);
}

} // namespace nivora::audio
