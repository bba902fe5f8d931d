// The program in a process of its own, for the fault tests that kill it,
// race two copies of it or take its sound server away. It runs the real
// program code (the main dialog, its handlers, the device, the settings
// store) on the offscreen platform; the folders come from the environment
// the test gives it. It talks in lines: commands on stdin, reports on stdout.
//
//   leave A|B            a main dialog filled with variant A's or B's form;
//                        says "ready", then on each "go" leaves it through
//                        "終了" (writing the settings), says "done" and opens
//                        the next; "quit" ends.
//   record-until-killed  arms a reservation that starts three seconds from now
//                        and records the frame-counter signal in real time
//                        on real timers; says "take <path>" once the
//                        temporary take's header covers 1.5 s, then records
//                        on until it is killed.
//   arm-until-killed [wake-helper]
//                        arms a reservation an hour ahead on real timers
//                        (the desktop kept awake through the buses in its
//                        environment), says "armed", then waits to be killed.
//                        With a wake helper to start ("installed": the one
//                        the program finds beside itself), says "armed
//                        <helper's pid> <start second>" once the helper runs.
//   arm-within-lead-until-killed
//                        arms a reservation 30 s ahead, sooner than the wake
//                        alarm's lead, so that the lid lock is taken at once;
//                        says "armed", then waits to be killed.
//   record-default-input records from the default input (the sound server);
//                        says "take <path>" once half a second of it is on
//                        disk (10 s at most); on "go" waits up to
//                        8 s for the capture to end by itself, says "ended 0|1",
//                        stops, saves to the path given as the next argument,
//                        says "saved <code>" and "stop-ms <n>".
//   record-until-session-ends <folder>
//                        as the program runs: real message boxes, the end of
//                        the session watched; arms a reservation that starts
//                        three seconds from now and saves into <folder>, records the
//                        frame-counter signal; says "take <path>" once the
//                        take's header covers 1.5 s, then records on until a
//                        signal or the loss of the display ends the session.
//                        With "ask" after the folder it then clicks "停止/中止",
//                        answers "中止/停止しますか?" with yes and leaves
//                        "ここまでを保存しますか?" open, saying "asked".
//   box-across-end       the device cannot be opened at the start second (as
//                        with the sound server gone), so it shows "作成の失敗";
//                        nobody answers it. The end second, two seconds
//                        later, comes while it is open; says "end-branch <ms>"
//                        when the end branch's first box appears inside it
//                        (ms after the end second began), or "no-end-branch"
//                        if nothing came within 10 s.
//   clock <start h m s> <end h m s> <folder>
//                        arms that reservation on real timers and the
//                        process's own clock (which a test may move with
//                        libfaketime), recording the frame-counter signal
//                        into <folder>; says "armed", then "recording <time>"
//                        when the take starts and "idle <time>" when the
//                        dialog is idle again (the take saved), each with the
//                        clock's local reading.
//   clock <start h m s> <end h m s> <folder> <slept file>
//                        the same, the time the computer has slept read
//                        from <slept file> (seconds; 0 while it is missing),
//                        for a test that moves it with the wall clock while
//                        the process is stopped, as a suspend would.
//   show-dialog          creates the main dialog from the settings file as
//                        the program does; says "shown <ms> rss-kb <peak>
//                        folder <text of the folder box>".
//   save-race <frames>   records <frames> of the frame-counter signal (16-bit
//                        mono, 8000 Hz) as fast as it goes and stops; says
//                        "ready", then for each "save <path>" saves the take
//                        there and says "saved <code>"; "quit" ends.
#include "platform/audio/CacheFolder.h"
#include "platform/audio/InputChoice.h"
#include "platform/audio/SuspendClock.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciTesting.h"
#include "platform/power/PowerTesting.h"
#include "platform/framework/SessionEnd.h"
#include "recording/RecorderState.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ScriptedUser.h"
#include "ui/RecorderDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

namespace {

struct Form {
    const char* times[6]; // start hour, minute, second, end hour, minute, second
    const char* folder;
    const char* rate;
    const char* bits;
    const char* channels;
};

const Form kVariantA{{"1", "2", "3", "4", "5", "6"}, "/srv/録音/a", "44100", "16", "ステレオ"};
const Form kVariantB{{"11", "12", "13", "21", "22", "23"}, "/home/b", "8000", "8", "モノラル"};

constexpr int kTimeBoxes[6] = {IDC_START_HOUR, IDC_START_MIN, IDC_START_SEC, IDC_END_HOUR, IDC_END_MIN, IDC_END_SEC};

void Say(const std::string& line)
{
    std::cout << line << std::endl;
}

void Fill(CRecorderDlg& dlg, const Form& form)
{
    for (int i = 0; i < 6; ++i)
        nivora::test::SetText(dlg, kTimeBoxes[i], form.times[i]);
    nivora::test::SetText(dlg, IDC_FOLDER, form.folder);
    nivora::test::SetText(dlg, IDC_RATE, form.rate);
    nivora::test::SetText(dlg, IDC_BITS, form.bits);
    nivora::test::SetText(dlg, IDC_CHANNELS, form.channels);
}

int Leave(const std::string& variant)
{
    const Form& form = variant == "A" ? kVariantA : kVariantB;
    for (;;) {
        CRecorderDlg dlg;
        if (!dlg.Create(IDD_RECORDER_DIALOG))
            return 3;
        AfxGetApp()->m_pMainWnd = &dlg;
        Fill(dlg, form);
        Say("ready");
        std::string command;
        if (!std::getline(std::cin, command) || command != "go")
            return 0;
        nivora::test::Click(dlg, IDOK);
        AfxGetApp()->m_pMainWnd = nullptr;
        dlg.DestroyWindow();
        // Back in the event loop, as the program is once its handler
        // returns: that is where its group of settings writes ends.
        QCoreApplication::processEvents();
        Say("done");
    }
}

// The data bytes that the header of the take at `path` announces.
std::uint64_t AnnouncedBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[80] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() < 80)
        return 0;
    return header[76] | (header[77] << 8) | (header[78] << 16) | (std::uint64_t{header[79]} << 24);
}

// This process's take: the cache may hold takes other processes left.
std::filesystem::path TakeInCache()
{
    std::error_code error;
    const std::string mine = "-" + std::to_string(getpid()) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(nivora::audio::TakeCacheFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".wav" && name.rfind("take-", 0) == 0 && name.find(mine) != std::string::npos)
            return entry.path();
    }
    return {};
}

// A form that arms a reservation starting `startIn` seconds after `now` and
// ending `endIn` seconds after it, saving into `folder`. The start is a few
// seconds ahead: a machine under load may take over a second to make the
// dialog and arm, and a start second already past is not recorded until the
// next day.
struct ArmedForm {
    std::string times[6];
    std::string folder;

    ArmedForm(int startIn, int endIn, std::string into, time_t now = time(nullptr)) : folder(std::move(into))
    {
        const CTime start(now + startIn), end(now + endIn);
        const int values[6] = {start.GetHour(), start.GetMinute(), start.GetSecond(),
                               end.GetHour(),   end.GetMinute(),   end.GetSecond()};
        for (int i = 0; i < 6; ++i)
            times[i] = std::to_string(values[i]);
    }
    Form AsForm() const
    {
        return Form{{times[0].c_str(), times[1].c_str(), times[2].c_str(), times[3].c_str(), times[4].c_str(),
                     times[5].c_str()},
                    folder.c_str(), "8000", "16", "モノラル"};
    }
};

// Runs the program's loop until the start second has opened the take and its
// header covers 1.5 s of audio; the take's path in the cache folder.
std::filesystem::path WaitForTheTake()
{
    std::filesystem::path take;
    nivora::test::RunEventsUntil([&] {
        if (g_recording != 1)
            return false;
        take = TakeInCache();
        return !take.empty() && AnnouncedBytes(take) >= 8000 * 2 * 3 / 2;
    });
    return take;
}

// The dialog made as the program's main window.
bool CreateMainDialog(CRecorderDlg& dlg)
{
    if (!dlg.Create(IDD_RECORDER_DIALOG))
        return false;
    AfxGetApp()->m_pMainWnd = &dlg;
    return true;
}

// The frame-counter signal at real-time pace, for the takes of the clock.
void UseCounterSignal()
{
    nivora::audio::SignalShape signal;
    signal.waveform = nivora::audio::SignalShape::Waveform::FrameCounter;
    nivora::audio::UseSignalInput(signal);
}

int RecordUntilKilled()
{
    UseCounterSignal();
    nivora::test::ScriptedUser user;  // no box is expected; one would be a fault
    CRecorderDlg dlg;
    if (!CreateMainDialog(dlg))
        return 3;
    Fill(dlg, ArmedForm(3, 3600, "/tmp").AsForm());
    nivora::test::Click(dlg, IDC_RESERVE);
    Say("take " + WaitForTheTake().string());
    nivora::test::RunEventsUntil([] { return false; });
    return 0;
}

// Answers "中止/停止しますか?" with yes, then says "asked" once the question
// about saving is open, and leaves it open.
void StopAndLeaveTheQuestionOpen(QTimer& watch)
{
    QObject::connect(&watch, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->text() == QStringLiteral("中止/停止しますか?")) {
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::YesRole)
                    button->click();
        } else if (box->text() == QStringLiteral("ここまでを保存しますか?") && !box->property("said").isValid()) {
            box->setProperty("said", true);
            Say("asked");
        }
    });
    watch.start(20);
}

int RecordUntilSessionEnds(const std::string& folder, bool ask)
{
    UseCounterSignal();
    nivora::WatchSessionEnd();
    CRecorderDlg dlg;
    if (!CreateMainDialog(dlg))
        return 3;
    Fill(dlg, ArmedForm(3, 3600, folder).AsForm());
    nivora::test::Click(dlg, IDC_RESERVE);
    Say("take " + WaitForTheTake().string());
    QTimer watch;
    if (ask) {
        StopAndLeaveTheQuestionOpen(watch);
        nivora::test::Click(dlg, IDC_STOP);
    }
    nivora::test::RunEventsUntil([] { return false; });
    return 0;
}

// Arms a reservation an hour ahead and waits to be killed.
int ArmUntilKilled(const char* wakeHelper)
{
    nivora::audio::UseSignalInput({});
    nivora::test::ScriptedUser user;  // no box is expected; one would be a fault
    CRecorderDlg dlg;
    if (!CreateMainDialog(dlg))
        return 3;
    if (wakeHelper && std::string(wakeHelper) != "installed")
        nivora::power::SetWakeHelperForTesting(wakeHelper);
    const time_t now = time(nullptr);
    const ArmedForm armed(3600, 7200, "/tmp", now);
    Fill(dlg, armed.AsForm());
    nivora::test::Click(dlg, IDC_RESERVE);
    if (wakeHelper) {
        nivora::power::SettleWake();
        Say("armed " + std::to_string(nivora::power::WakeHelperPid()) + " " + std::to_string(now + 3600));
    } else {
        Say("armed");
    }
    nivora::test::RunEventsUntil([] { return false; });
    return 0;
}

// Armed with the start sooner than the wake alarm's lead, so that the lid
// lock is taken at once; runs until killed.
int ArmWithinTheLeadUntilKilled()
{
    nivora::audio::UseSignalInput({});
    nivora::test::ScriptedUser user;  // no box is expected; one would be a fault
    CRecorderDlg dlg;
    if (!CreateMainDialog(dlg))
        return 3;
    const ArmedForm armed(30, 7200, "/tmp");
    Fill(dlg, armed.AsForm());
    nivora::test::Click(dlg, IDC_RESERVE);
    Say("armed");
    nivora::test::RunEventsUntil([] { return false; });
    return 0;
}

int BoxAcrossEnd()
{
    // The probe at "予約" still works; only the take's device is refused.
    nivora::audio::UseSignalInput({});
    nivora::mci::SetMciCommandHook([](const std::string& command) -> std::optional<MCIERROR> {
        if (command == "open new type waveaudio alias WaveFile")
            return MCIERROR{kMciErrNoInputDevice};
        return std::nullopt;
    });
    CRecorderDlg dlg;
    if (!CreateMainDialog(dlg))
        return 3;
    const time_t now = time(nullptr);
    const ArmedForm armed(3, 5, "/tmp", now);
    const time_t endSecond = now + 5;
    Fill(dlg, armed.AsForm());
    nivora::test::Click(dlg, IDC_RESERVE);
    // Watches, from inside whatever loop runs, for the end branch's warning
    // shown over the unanswered "作成の失敗".
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->text() == QStringLiteral("パス名が不正なため保存できません")) {
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            const long long ms = (static_cast<long long>(now.tv_sec) - endSecond) * 1000 + now.tv_nsec / 1000000;
            Say("end-branch " + std::to_string(ms));
            std::_Exit(0);
        }
        if (time(nullptr) > endSecond + 10) {
            Say("no-end-branch");
            std::_Exit(0);
        }
    });
    watch.start(20);
    nivora::test::RunEventsUntil([] { return false; });
    return 0;
}

int Clock(char** times, const std::string& folder, const char* sleptFile)
{
    UseCounterSignal();
    if (sleptFile)
        nivora::audio::SetSuspendedSecondsForTesting([path = std::string(sleptFile)] {
            double slept = 0;
            std::ifstream(path) >> slept;
            return slept;
        });
    nivora::test::ScriptedUser user;  // no box is expected; one would be a fault
    CRecorderDlg dlg;
    if (!CreateMainDialog(dlg))
        return 3;
    Fill(dlg, Form{{times[0], times[1], times[2], times[3], times[4], times[5]}, folder.c_str(), "8000", "16",
                   "モノラル"});
    nivora::test::Click(dlg, IDC_RESERVE);
    Say("armed");
    const auto reading = [] { return CTime::GetCurrentTime().Format("%Y-%m-%d %H:%M:%S").str(); };
    int recording = 0;
    bool ticking = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (g_recording != recording) {
            recording = g_recording;
            if (recording)
                Say("recording " + reading());
        }
        CString title;
        dlg.GetWindowText(title);
        // The title goes back last, once the take is saved and closed.
        if (ticking && title == CRecorderDlg::kTitleIdle) {
            ticking = false;
            Say("idle " + reading());
        }
    });
    watch.start(10);
    nivora::test::RunEventsUntil([] { return false; });
    return 0;
}

int ShowDialog(std::chrono::steady_clock::time_point began)
{
    CRecorderDlg dlg;
    if (!dlg.Create(IDD_RECORDER_DIALOG))
        return 3;
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    CString folder;
    dlg.GetDlgItemText(IDC_FOLDER, folder);
    Say("shown " + std::to_string(shown.count()) + " rss-kb " + std::to_string(usage.ru_maxrss) + " folder "
        + folder.str());
    dlg.DestroyWindow();
    return 0;
}

MCIERROR Send(const std::string& command)
{
    return mciSendStringA(command.c_str(), nullptr, 0, nullptr);
}

int RecordDefaultInput(const std::string& target)
{
    nivora::audio::UseDefaultInput();
    if (const MCIERROR e = Send("open new type waveaudio alias WaveFile")) {
        Say("failed open " + std::string(MciErrorName(e)));
        return 0;
    }
    Send("set WaveFile bitspersample 16 channels 2 samplespersec 48000");
    if (const MCIERROR e = Send("record WaveFile")) {
        Say("failed record " + std::string(MciErrorName(e)));
        return 0;
    }
    // A server that nobody recorded from for a while may take a second to
    // deliver; the fault is only worth trying once audio is on disk.
    const auto begun = std::chrono::steady_clock::now();
    const auto limit = begun + std::chrono::seconds(10);
    std::filesystem::path take;
    std::error_code error;
    while (std::chrono::steady_clock::now() < limit
           && (take.empty() || std::filesystem::file_size(take, error) < 80 + 48000 * 4 / 2
               || std::chrono::steady_clock::now() - begun < std::chrono::seconds(1))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        take = TakeInCache();
    }
    Say("take " + take.string());
    std::string command;
    if (!std::getline(std::cin, command) || command != "go")
        return 0;
    // Longer than the capture waits on a server that took its connection and
    // went quiet (5 s): a take that resumes late has resumed by the stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!nivora::mci::MciCaptureEnded("WaveFile") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Say(std::string("ended ") + (nivora::mci::MciCaptureEnded("WaveFile") ? "1" : "0"));
    const auto stopping = std::chrono::steady_clock::now();
    Send("stop WaveFile");
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
    Say("saved " + std::to_string(Send("save WaveFile " + target)));
    Say("stop-ms " + std::to_string(stopMs.count()));
    Send("close WaveFile");
    return 0;
}

int SaveRace(std::uint64_t frames)
{
    nivora::audio::SignalShape signal;
    signal.waveform = nivora::audio::SignalShape::Waveform::FrameCounter;
    signal.pace = nivora::audio::SignalShape::Pace::Fast;
    signal.endAfterFrames = frames;
    nivora::audio::UseSignalInput(signal);
    if (Send("open new type waveaudio alias WaveFile") || Send("set WaveFile bitspersample 16 channels 1 samplespersec 8000")
        || Send("record WaveFile")) {
        Say("failed");
        return 0;
    }
    while (!nivora::mci::MciCaptureEnded("WaveFile"))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Send("stop WaveFile");
    Say("ready");
    for (std::string command; std::getline(std::cin, command) && command != "quit";) {
        if (command.rfind("save ", 0) == 0)
            Say("saved " + std::to_string(Send("save WaveFile " + command.substr(5))));
    }
    Send("close WaveFile");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const auto began = std::chrono::steady_clock::now();
    // The display-loss fault gives its own platform (xcb on a private X server).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "leave" && argc > 2)
        return Leave(argv[2]);
    if (mode == "record-until-killed")
        return RecordUntilKilled();
    if (mode == "arm-until-killed")
        return ArmUntilKilled(argc > 2 ? argv[2] : nullptr);
    if (mode == "arm-within-lead-until-killed")
        return ArmWithinTheLeadUntilKilled();
    if (mode == "record-default-input" && argc > 2)
        return RecordDefaultInput(argv[2]);
    if (mode == "record-until-session-ends" && argc > 2)
        return RecordUntilSessionEnds(argv[2], argc > 3 && std::string(argv[3]) == "ask");
    if (mode == "box-across-end")
        return BoxAcrossEnd();
    if (mode == "show-dialog")
        return ShowDialog(began);
    if (mode == "clock" && argc > 8)
        return Clock(argv + 2, argv[8], argc > 9 ? argv[9] : nullptr);
    if (mode == "save-race" && argc > 2)
        return SaveRace(std::stoull(argv[2]));
    std::cerr << "usage: " << argv[0]
              << " leave A|B | record-until-killed | arm-until-killed [wake-helper] | arm-within-lead-until-killed | record-default-input <wav> | save-race <frames>\n";
    return 2;
}
