/*
 * Carries out command strings against a process-wide table of recording devices keyed by folded
 * alias. mciSendStringA empties the reply buffer and lets the test hook refuse the command. It
 * then parses the text without a lock and executes it under the state mutex. The hook has a mutex
 * of its own and is called unlocked. The due-end, reset, count and capture queries use the same
 * table, each under the state mutex.
 */
#include "platform/mci/Mci.h"
#include "platform/mci/TakeEnd.h"
#include "MciParse.h"
#include "MciTesting.h"
#include "WaveDevice.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

using nivora::mci::WaveDevice;

struct MciState {
    // Destroyed when the process ends (exit(), which is also how Qt ends it
    // when the display goes away): devices never closed keep their takes.
    ~MciState()
    {
        for (auto& [alias, device] : devices)
            device->LeaveTakeInCache();
    }

    std::mutex mutex;
    std::map<std::string, std::unique_ptr<WaveDevice>> devices; // by AliasKey
    std::mutex hookMutex;
    nivora::mci::MciCommandHook hook;
};

MciState& State()
{
    static MciState state;
    return state;
}

// Copies the hook under its mutex and calls the copy after unlocking, so the hook can be replaced
// while a call to it runs.
std::optional<MCIERROR> AskHook(const std::string& command)
{
    nivora::mci::MciCommandHook hook;
    {
        std::lock_guard lock(State().hookMutex);
        hook = State().hook;
    }
    if (!hook)
        return std::nullopt;
    return hook(command);
}

// The caller holds the state mutex. An alias already in the table fails before any device is
// opened, and a device whose Open fails is never added.
MCIERROR OpenAlias(const std::string& alias)
{
    auto& devices = State().devices;
    const std::string key = nivora::mci::AliasKey(alias);
    if (devices.count(key))
        return kMciErrAliasInUse;
    std::unique_ptr<WaveDevice> device;
    if (const MCIERROR error = WaveDevice::Open(device))
        return error;
    devices.emplace(key, std::move(device));
    return 0;
}

MCIERROR Execute(const nivora::mci::MciCommand& command)
{
    using nivora::mci::Verb;
    if (command.verb == Verb::Open)
        return OpenAlias(command.alias);
    auto& devices = State().devices;
    const auto found = devices.find(nivora::mci::AliasKey(command.alias));
    if (found == devices.end())
        return kMciErrUnknownAlias;
    WaveDevice& device = *found->second;
    switch (command.verb) {
    case Verb::Set: return device.Set(command.format);
    case Verb::Record: return device.Record();
    case Verb::Stop: return device.Stop();
    case Verb::Save: return device.Save(command.path);
    // Erasing destroys the device held by the unique_ptr, so its destructor runs with the state
    // mutex held.
    case Verb::Close: devices.erase(found); return 0;
    case Verb::Open: break;
    }
    return kMciErrUnknownCommand;
}

} // namespace

MCIERROR mciSendStringA(LPCSTR command, LPSTR returnString, UINT returnLength, HWND)
{
    // The reply is emptied first, so every return leaves it empty, a hook's refusal and a parse
    // error included.
    if (returnString && returnLength > 0)
        returnString[0] = '\0';
    // A null command becomes empty text: the hook sees "" and the parser rejects it as an unknown
    // command.
    const std::string text = command ? command : "";
    if (const auto forced = AskHook(text))
        return *forced;
    const auto parsed = nivora::mci::ParseMciCommand(text);
    if (parsed.error)
        return parsed.error;
    std::lock_guard lock(State().mutex);
    return Execute(parsed.command);
}

// Any code not listed, including one a hook returns, reads as "unknown error".
const char* MciErrorName(MCIERROR error)
{
    switch (error) {
    case 0: return "success";
    case kMciErrUnknownCommand: return "unknown command or keyword";
    case kMciErrUnknownAlias: return "missing or unknown alias";
    case kMciErrAliasInUse: return "alias already open";
    case kMciErrBadValue: return "bad or unsupported value";
    case kMciErrNothingToSave: return "nothing to save";
    case kMciErrCannotWrite: return "the file cannot be written";
    case kMciErrNoInputDevice: return "no input device";
    case kMciErrDeviceBusy: return "the device holds a take in another format";
    default: return "unknown error";
    }
}

namespace nivora {

void TakeDueToEndAt(const std::string& alias, std::time_t dueEnd)
{
    std::lock_guard lock(State().mutex);
    const auto found = State().devices.find(mci::AliasKey(alias));
    if (found != State().devices.end())
        found->second->DueToEndAt(static_cast<double>(dueEnd));
}

} // namespace nivora

namespace nivora::mci {

void SetMciCommandHook(MciCommandHook hook)
{
    std::lock_guard lock(State().hookMutex);
    State().hook = std::move(hook);
}

// Swaps the table out under the lock, so the devices are destroyed when closing goes out of scope,
// after the lock is released.
void ResetMciDevices()
{
    std::map<std::string, std::unique_ptr<WaveDevice>> closing;
    {
        std::lock_guard lock(State().mutex);
        closing.swap(State().devices);
    }
}

std::size_t OpenMciDeviceCount()
{
    std::lock_guard lock(State().mutex);
    return State().devices.size();
}

bool MciCaptureEnded(const std::string& alias)
{
    std::lock_guard lock(State().mutex);
    const auto found = State().devices.find(AliasKey(alias));
    // False for an alias that is not open as well as for one whose capture still runs.
    return found != State().devices.end() && found->second->CaptureEnded();
}

} // namespace nivora::mci
