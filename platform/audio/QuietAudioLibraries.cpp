/*
 * Installs do-nothing error and info handlers in ALSA and JACK, so messages they send through
 * those handlers are dropped instead of printed.
 */
#include "QuietAudioLibraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <mutex>

namespace nivora::audio {

namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJackMessage(const char*) {}

} // namespace

void QuietAudioLibraries()
{
    // Repeat or concurrent calls install the handlers only once.
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(IgnoreAlsaMessage);
        jack_set_error_function(IgnoreJackMessage);
        jack_set_info_function(IgnoreJackMessage);
    });
}

} // namespace nivora::audio
