#include "PulseInput.h"

#include "CaptureTimeline.h"
#include "SuspendClock.h"
#include "platform/audio/FrameRing.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <limits>

#ifndef NIVORA_APP_ID
#error "NIVORA_APP_ID (the AppStream id) must come from the build"
#endif

namespace nivora::audio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kNoStop = -1; // no stop asked for yet

// The server sends audio in fragments of about this length: few wake-ups of
// the capture thread, a small part of the ring's depth, and a stop that waits
// at most this long for its last audio. The fragment is never changed while
// the stream runs: PipeWire answers a change by changing its graph's quantum,
// which drops audio of every stream in the graph.
constexpr pa_usec_t kFragmentUsec = 100'000;
// How often a server that went away mid-take is looked for again.
constexpr pa_usec_t kRetryUsec = 200'000;
// How long a server may take to take a connection or to set up a stream.
constexpr auto kAnswerLimit = std::chrono::seconds(2);
// How long an open waits for a server that took the connection to answer.
// One that answers later (a busy machine, a server still starting) is
// used all the same, so this is only what a take begun at once may cost
// the start of its audio, never the take: a device opened at the start
// second records from that second on.
constexpr auto kAnswerGrace = std::chrono::milliseconds(200);
// How long a server that went away mid-take may, once back, hold a
// connection or a new stream without a word before it is asked again. A
// server still starting can take a connection and never answer it, and
// libpulse would wait 30 s on it: 30 s more silence in the take.
constexpr auto kStallLimit = std::chrono::seconds(5);

// Who this client is, as the desktop's sound settings show it.
pa_proplist* ProgramProperties()
{
    pa_proplist* p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, "Nivora");
    // The desktop finds the entry and the icon by the same id as everywhere
    // else, so the sound settings show Nivora's own icon.
    pa_proplist_sets(p, PA_PROP_APPLICATION_ID, NIVORA_APP_ID);
    pa_proplist_sets(p, PA_PROP_APPLICATION_ICON_NAME, NIVORA_APP_ID);
    return p;
}

pa_proplist* StreamProperties()
{
    pa_proplist* p = ProgramProperties();
    pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, "production");
    pa_proplist_sets(p, PA_PROP_MEDIA_ICON_NAME, NIVORA_APP_ID);
    // The server remembers the source a user moves this stream to under this
    // name: Nivora's own, not that of every recorder sharing the role.
    pa_proplist_sets(p, "module-stream-restore.id", "source-output-by-application-id:" NIVORA_APP_ID);
    return p;
}

pa_sample_spec SampleFormatOf(const AudioFormat& format)
{
    pa_sample_spec sampleFormat{};
    sampleFormat.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.rate = format.samplesPerSecond;
    sampleFormat.channels = static_cast<std::uint8_t>(format.channels);
    return sampleFormat;
}

bool Alive(pa_stream* stream)
{
    if (!stream)
        return false;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_CREATING || state == PA_STREAM_READY;
}

// One capture, from Start() to Stop(). The loop thread owns it while the
// stream runs; the controlling thread creates and ends it with the loop locked.
struct Capture {
    Capture(FrameRing& r, const std::atomic<bool>& h, const AudioFormat& f)
        : ring(r), halt(h), format(f), timeline(f.samplesPerSecond) {}

    FrameRing& ring;
    const std::atomic<bool>& halt;
    AudioFormat format;
    CaptureTimeline timeline;
    CaptureClock clock;
};

// Where a take stands with its server, from its start to its stop. A take
// starts in any state but Done, as its server stands then. The one timer's
// deadline is the state's (PulseInput::Enter), and so is what its firing
// means (OnTimer). The changes:
//
//   Flowing         --stream moved-------------> Moving
//   Moving,
//   AwaitingAudio   --audio, after its gap-----> Flowing
//   AwaitingAnswer  --server answered----------> AwaitingAudio
//   AwaitingAnswer,
//   AwaitingAudio   --quiet for kStallLimit----> Retrying (connection dropped)
//   Retrying        --kRetryUsec---------------> AwaitingAudio (the connection
//                                                answers), else AwaitingAnswer
//                                                (a new one)
//   any but Done    --server or stream lost----> Retrying
//   any             --stop point, halt, stop---> Done
//
// A stream or a connection that cannot even be asked for is Retrying at once.
enum class Link {
    Flowing,        // the stream gives audio
    Moving,         // the server moves the stream to another source: the next buffer follows a gap
    AwaitingAnswer, // the server took the connection and has not answered it yet
    AwaitingAudio,  // a new stream, its first buffer not come yet: it follows a gap
    Retrying,       // no answering server or no stream: asked for again shortly
    Done,           // no take, or its stop point or halt reached: nothing more is delivered
};

class PulseInput final : public CaptureInput {
public:
    explicit PulseInput(pa_threaded_mainloop* loop)
        : loop_(loop), api_(pa_threaded_mainloop_get_api(loop)) {}
    ~PulseInput() override;

    // Controlling thread, before any other call: reaches the server. True
    // once it answers, and also when it took the connection and has not
    // answered within kAnswerGrace (one busy or still starting): that is the
    // server of this machine, and a take waits for its answer (Start).
    bool Connect(std::string& why);

    bool Supports(const AudioFormat& format) override
    {
        if (!IsTakeLayout(format))
            return false;
        const pa_sample_spec sampleFormat = SampleFormatOf(format);
        return pa_sample_spec_valid(&sampleFormat) != 0;
    }

    bool Start(const AudioFormat& format, FrameRing& ring, const std::atomic<bool>& halt,
               std::string& why) override;
    void Stop() override { StopCapture(std::nullopt); }
    std::optional<std::uint64_t> StopDueAt(double dueEnd) override { return StopCapture(dueEnd); }
    bool Ended() const override { return ended_.load(std::memory_order_acquire); }
    const char* Kind() const override { return "sound server"; }

    std::optional<std::uint64_t> LeadingSilence() const override
    {
        const std::int64_t leading = leading_.load(std::memory_order_acquire);
        if (leading < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(leading);
    }

private:
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }

    private:
        pa_threaded_mainloop* loop_;
    };

    // With the loop locked.
    bool NewContext();
    void Reconnect();
    void DropContext();
    bool ContextReady() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
    bool NewStream(std::string& why);
    void DropStream();
    template <typename Done>
    bool WaitLocked(Done done, Clock::time_point deadline);
    void Enter(Link next);
    void Lost();
    void OpenStream();
    void PublishLeading();
    std::optional<std::uint64_t> StopCapture(std::optional<double> dueEnd);
    std::string ServerError() const;

    // Loop thread.
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnRead(pa_stream* stream, std::size_t bytes, void* self);
    static void OnMoved(pa_stream* stream, void* self);
    static void OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    void Deliver(const void* data, std::size_t bytes);

    pa_threaded_mainloop* loop_;
    pa_mainloop_api* api_;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Link link_ = Link::Done; // with the loop locked; Done whenever there is no capture_
    pa_time_event* timer_ = nullptr; // armed as link_ says (Enter)
    std::unique_ptr<Capture> capture_;
    std::atomic<double> stopAt_{kNoStop}; // on the capture's clock
    std::atomic<std::int64_t> leading_{0};
    std::atomic<bool> ended_{false};
};

PulseInput::~PulseInput()
{
    Stop();
    {
        Lock lock(loop_);
        DropContext();
        if (timer_)
            api_->time_free(timer_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

std::string PulseInput::ServerError() const
{
    return context_ ? pa_strerror(pa_context_errno(context_)) : "no sound server";
}

bool PulseInput::NewContext()
{
    pa_proplist* props = ProgramProperties();
    context_ = pa_context_new_with_proplist(api_, "Nivora", props);
    pa_proplist_free(props);
    if (!context_)
        return false;
    pa_context_set_state_callback(context_, OnContextState, this);
    // Never start a server: with none running, PortAudio (or no input) it is.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        DropContext();
        return false;
    }
    return true;
}

void PulseInput::DropContext()
{
    if (!context_)
        return;
    DropStream();
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseInput::NewStream(std::string& why)
{
    const pa_sample_spec sampleFormat = SampleFormatOf(capture_->format);
    pa_proplist* props = StreamProperties();
    stream_ = pa_stream_new_with_proplist(context_, "Recording", &sampleFormat, nullptr, props);
    pa_proplist_free(props);
    if (!stream_) {
        why = "the sound server refuses the stream: " + ServerError();
        return false;
    }
    pa_stream_set_state_callback(stream_, OnStreamState, this);
    pa_stream_set_read_callback(stream_, OnRead, this);
    pa_stream_set_moved_callback(stream_, OnMoved, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &sampleFormat));
    // No source named: the server's default, or the one it remembers for us.
    if (pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        why = "the sound server refuses the stream: " + ServerError();
        DropStream();
        return false;
    }
    return true;
}

void PulseInput::DropStream()
{
    if (!stream_)
        return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    if (Alive(stream_))
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

// Waits on the loop (locked) until done() or the deadline.
template <typename Done>
bool PulseInput::WaitLocked(Done done, Clock::time_point deadline)
{
    while (!done()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        timeval at{};
        pa_gettimeofday(&at);
        pa_timeval_add(&at, static_cast<pa_usec_t>(
                                std::chrono::duration_cast<std::chrono::microseconds>(left).count()) + 1000);
        pa_time_event* wake = api_->time_new(
            api_, &at, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            }, loop_);
        pa_threaded_mainloop_wait(loop_);
        api_->time_free(wake);
    }
    return true;
}

bool PulseInput::Connect(std::string& why)
{
    Lock lock(loop_);
    if (!NewContext()) {
        why = "no sound server answers";
        return false;
    }
    const auto answered = [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    WaitLocked([&] { return answered() || pa_context_get_state(context_) != PA_CONTEXT_CONNECTING; },
               Clock::now() + kAnswerLimit);
    WaitLocked(answered, Clock::now() + kAnswerGrace);
    // PortAudio would only reach a server that took the connection through
    // ALSA's plugin for it, and wait on it again.
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        return true;
    why = "no sound server answers: " + ServerError();
    DropContext();
    return false;
}

bool PulseInput::Start(const AudioFormat& format, FrameRing& ring, const std::atomic<bool>& halt,
                       std::string& why)
{
    Stop();
    if (!Supports(format)) {
        why = "the sound server cannot capture this format";
        return false;
    }
    Lock lock(loop_);
    capture_ = std::make_unique<Capture>(ring, halt, format);
    capture_->clock.Start();
    stopAt_.store(kNoStop);
    ended_.store(false);
    leading_.store(-1);
    // What the server says from here on is this take's; a stream ready at
    // once gives it audio from its start, with no gap before.
    Enter(Link::Flowing);
    if (!ContextReady()) {
        // The server went away since the device was opened, or took the
        // connection and has not answered yet. The take is not kept waiting
        // for it: it starts now, silent until a server answers, as across a
        // restart mid-take.
        if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            Enter(Link::AwaitingAnswer);
        else
            Reconnect();
        return true;
    }
    if (NewStream(why)) {
        // The lock is let go while this waits: a stream that fails meanwhile
        // is the retry's, which may drop it before this thread runs again.
        WaitLocked([this] { return !stream_ || pa_stream_get_state(stream_) != PA_STREAM_CREATING; },
                   Clock::now() + kAnswerLimit);
        if (!stream_)
            return true; // the take goes on, silent until a server answers
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            return true;
        // A server that refuses the stream has answered, and the take fails;
        // one that went quiet or away is asked again, with silence meanwhile.
        if (state == PA_STREAM_CREATING) {
            Enter(Link::AwaitingAudio);
            return true;
        }
        if (!ContextReady()) {
            Enter(Link::Retrying);
            return true;
        }
        why = "the sound server cannot start the stream: " + ServerError();
    }
    // The stream may have failed early enough to ask for a retry, which must
    // not outlive the capture it was for.
    Enter(Link::Done);
    DropStream();
    capture_.reset();
    leading_.store(0);
    return false;
}

std::optional<std::uint64_t> PulseInput::StopCapture(std::optional<double> dueEnd)
{
    Lock lock(loop_);
    if (!capture_)
        return std::nullopt;
    stopAt_.store(capture_->clock.Now().seconds, std::memory_order_release);
    if (link_ != Link::Done && Alive(stream_)) {
        // The audio up to the stop is at most a fragment and the server's
        // latency away; a server that stops answering is not waited for.
        WaitLocked([this] { return link_ == Link::Done || !Alive(stream_); },
                   Clock::now() + std::chrono::microseconds(kFragmentUsec) + std::chrono::milliseconds(500));
    }
    // Between streams (the server gone, or silent since it came back, or the
    // stream on its way to another source), the audio cannot reach the stop;
    // nor can it from a server standing still, or one too slow to give it
    // within the wait: silence stands in for it up to the stop.
    const bool unreached = link_ != Link::Done;
    Enter(Link::Done);
    DropStream();
    // The stream is gone: the timeline is this thread's now. A sleep that no
    // audio has come after yet is silence up to the stop, too.
    capture_->timeline.Settle();
    if (!capture_->halt.load(std::memory_order_relaxed)) {
        if (unreached) {
            const CaptureClock::Moment now = capture_->clock.Now();
            if (const std::uint64_t slept = capture_->timeline.SleptBefore(now.seconds, now.suspended))
                capture_->ring.PushSlept(static_cast<std::size_t>(slept));
            // The time from the last audio to the stop is silence, as it is
            // across a restart, so the take still spans its record to its stop.
            if (const std::uint64_t absent = capture_->timeline.GapBefore(stopAt_.load(), 0))
                capture_->ring.PushAbsent(static_cast<std::size_t>(absent));
        }
        // So is time the server never gave anyone.
        if (const std::uint64_t absent = capture_->timeline.ShortOfStop(stopAt_.load()))
            capture_->ring.PushAbsent(static_cast<std::size_t>(absent));
    }
    PublishLeading();
    std::optional<std::uint64_t> cut;
    if (dueEnd)
        cut = capture_->timeline.FramesToMomentBeforeResume(capture_->clock.AtWall(*dueEnd));
    capture_.reset();
    return cut;
}

void PulseInput::PublishLeading()
{
    const auto leading = capture_->timeline.LeadingSilence();
    if (!leading || leading_.load(std::memory_order_relaxed) >= 0)
        return;
    // After a break before any audio, the silence first is the break's, and
    // the stop tells of it like any other.
    if (capture_->timeline.LeadingIsAbsence())
        capture_->ring.CountAbsent(static_cast<std::size_t>(*leading));
    leading_.store(static_cast<std::int64_t>(*leading), std::memory_order_release);
}

// The one place the link changes, with the timer's deadline for the state
// it enters: a state without one has the timer off.
void PulseInput::Enter(Link next)
{
    link_ = next;
    pa_usec_t after = 0;
    switch (next) {
    case Link::AwaitingAnswer:
    case Link::AwaitingAudio:
        after = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(kStallLimit).count());
        break;
    case Link::Retrying:
        after = kRetryUsec;
        break;
    case Link::Flowing:
    case Link::Moving:
    case Link::Done:
        if (timer_)
            api_->time_restart(timer_, nullptr);
        return;
    }
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, after);
    if (timer_)
        api_->time_restart(timer_, &at);
    else
        timer_ = api_->time_new(api_, &at, OnTimer, this);
}

// The server or the take's stream went away: asked for again shortly.
void PulseInput::Lost()
{
    if (link_ != Link::Done)
        Enter(Link::Retrying);
}

// A new stream for the capture that lost its own, on an answering
// connection. Its first buffer tells how long the break was (OnRead).
void PulseInput::OpenStream()
{
    std::string why;
    Enter(NewStream(why) ? Link::AwaitingAudio : Link::Retrying);
}

// What the timer's end means is the link's state. A connection not answered
// or a new stream with no audio within kStallLimit: the server took them and
// went quiet, and a fresh connection and stream are asked for. A retry's
// time: a new stream if the connection answers, else a new connection.
void PulseInput::OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
{
    auto& input = *static_cast<PulseInput*>(self);
    switch (input.link_) {
    case Link::AwaitingAnswer:
    case Link::AwaitingAudio:
        input.DropContext();
        input.Enter(Link::Retrying);
        return;
    case Link::Retrying:
        input.DropStream();
        if (input.ContextReady())
            input.OpenStream();
        else
            input.Reconnect();
        return;
    case Link::Flowing:
    case Link::Moving:
    case Link::Done:
        return; // never armed in these
    }
}

// OnContextState opens the stream once the server answers, or retries; a
// server that never answers is left after kStallLimit.
void PulseInput::Reconnect()
{
    DropContext();
    Enter(NewContext() ? Link::AwaitingAnswer : Link::Retrying);
}

void PulseInput::OnContextState(pa_context* context, void* self)
{
    auto& input = *static_cast<PulseInput*>(self);
    pa_threaded_mainloop_signal(input.loop_, 0);
    if (context != input.context_)
        return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && input.link_ == Link::AwaitingAnswer)
        input.OpenStream();
    else if (!PA_CONTEXT_IS_GOOD(state))
        input.Lost();
}

void PulseInput::OnStreamState(pa_stream* stream, void* self)
{
    auto& input = *static_cast<PulseInput*>(self);
    pa_threaded_mainloop_signal(input.loop_, 0);
    if (stream == input.stream_ && !Alive(stream))
        input.Lost();
}

// The server moved the stream to another source (its own went away, or the
// user picked one). The move may have taken a while in which nothing came;
// the next buffer tells how long, as after a reconnection.
void PulseInput::OnMoved(pa_stream* stream, void* self)
{
    auto& input = *static_cast<PulseInput*>(self);
    if (stream == input.stream_ && input.link_ == Link::Flowing)
        input.Enter(Link::Moving);
}

void PulseInput::OnRead(pa_stream* stream, std::size_t, void* self)
{
    auto& input = *static_cast<PulseInput*>(self);
    if (stream == input.stream_ && input.link_ != Link::Done) {
        // The first audio after the server came back or moved the stream, or
        // after the computer slept: the time it could not give us becomes a
        // gap before all that is there now.
        Capture& c = *input.capture_;
        const CaptureClock::Moment now = c.clock.Now();
        if (const std::uint64_t slept = c.timeline.SleptBefore(now.seconds, now.suspended))
            c.ring.PushSlept(static_cast<std::size_t>(slept));
        if (input.link_ == Link::Moving || input.link_ == Link::AwaitingAudio) {
            const std::uint64_t frames = pa_stream_readable_size(stream) / c.format.BytesPerFrame();
            if (const std::uint64_t absent = c.timeline.GapBefore(now.seconds, frames))
                c.ring.PushAbsent(static_cast<std::size_t>(absent));
            input.Enter(Link::Flowing);
        }
    }
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        if (stream == input.stream_ && input.capture_)
            input.Deliver(data, bytes);
        pa_stream_drop(stream);
    }
}

// The real-time path: the timeline's arithmetic and a copy into the ring.
void PulseInput::Deliver(const void* data, std::size_t bytes)
{
    Capture& c = *capture_;
    if (link_ == Link::Done)
        return;
    if (c.halt.load(std::memory_order_relaxed)) {
        Enter(Link::Done);
        ended_.store(true, std::memory_order_release);
        pa_threaded_mainloop_signal(loop_, 0);
        return;
    }
    const std::uint64_t frames = bytes / c.format.BytesPerFrame();
    const double stopAt = stopAt_.load(std::memory_order_acquire);
    std::optional<double> stopSeconds;
    if (stopAt != kNoStop)
        stopSeconds = stopAt;
    const double now = c.clock.Now().seconds;
    bool last = false;
    const auto keep = static_cast<std::size_t>(c.timeline.Arrive(now, frames, stopSeconds, last));
    PublishLeading();
    if (data)
        c.ring.Push(data, keep);
    else
        c.ring.PushLost(keep); // a hole: audio the server could not keep for us
    if (last) {
        Enter(Link::Done);
        pa_threaded_mainloop_signal(loop_, 0);
    }
}

} // namespace

std::unique_ptr<CaptureInput> OpenPulseInput(std::string& why)
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop) {
        why = "cannot start the sound server's client";
        return nullptr;
    }
    pa_threaded_mainloop_set_name(loop, "nivora-capture");
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        why = "cannot start the sound server's client";
        return nullptr;
    }
    auto input = std::make_unique<PulseInput>(loop);
    if (!input->Connect(why))
        return nullptr;
    return input;
}

} // namespace nivora::audio
