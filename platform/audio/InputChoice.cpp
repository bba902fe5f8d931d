#include "InputChoice.h"

#include "platform/audio/CaptureInput.h"
#include "PortAudioInput.h"
#include "SignalInput.h"
#include "PulseInput.h"

#include <mutex>
#include <optional>

namespace nivora::audio {

namespace {

enum class Choice { Default, PortAudio, Signal, None };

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

void UsePortAudioInput()
{
    std::lock_guard lock(State().mutex);
    State().choice = Choice::PortAudio;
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
    case Choice::PortAudio:
        return OpenPortAudioInput(why);
    case Choice::Default:
        break;
    }
    // A native client of the sound server costs far less than PortAudio's
    // way through ALSA's plugin to the same server; PortAudio is for the
    // machines where no server answers.
    if (auto input = OpenPulseInput(why))
        return input;
    return OpenPortAudioInput(why);
}

} // namespace nivora::audio
