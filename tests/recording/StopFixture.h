#pragma once
// The main dialog open on the real device (signal input) with a command log,
// a fresh folder for takes and no settings file; helpers that bring it into
// each of its three states through its own handlers, and that read back what
// a person and the disk would see.
#include "platform/audio/InputChoice.h"
#include "platform/framework/QtAccess.h"
#include "platform/mci/MciTesting.h"
#include "tests/support/MainDialogFixture.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nivora::test {

enum class State { Idle, Armed, Recording };

inline const char* StateName(State s)
{
    switch (s) {
    case State::Idle: return "Idle";
    case State::Armed: return "Armed";
    case State::Recording: return "Recording";
    }
    return "?";
}

// The ways back to idle from armed or recording: "停止/中止" answered yes
// or no, "終了", Esc, the close box.
enum class Act { StopYes, StopNo, EndButton, Escape, CloseBox };

// One way back from one state; `released`: whether the clock stops, and
// with it what the program holds while it runs.
struct LeaveCase {
    const char* name;
    State state;
    Act act;
    bool released;
};

inline void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

// Every way back from both running states.
inline const std::vector<LeaveCase> kWaysBack{
    {"Armed_StopYes", State::Armed, Act::StopYes, true},
    {"Armed_StopNo", State::Armed, Act::StopNo, false},
    {"Armed_EndButton", State::Armed, Act::EndButton, true},
    {"Armed_Escape", State::Armed, Act::Escape, true},
    {"Armed_CloseBox", State::Armed, Act::CloseBox, true},
    {"Recording_StopYes", State::Recording, Act::StopYes, true},
    {"Recording_StopNo", State::Recording, Act::StopNo, false},
    {"Recording_EndButton", State::Recording, Act::EndButton, true},
    {"Recording_Escape", State::Recording, Act::Escape, true},
    {"Recording_CloseBox", State::Recording, Act::CloseBox, true}};

class StopFixture : public MainDialogTest {
public:
    // The settings file as bytes; nullopt when there is none.
    static std::optional<std::string> Settings()
    {
        std::ifstream in(ProfilePath(), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

protected:
    // The form every test starts from: 10:00:00 to 10:00:05, a format other
    // than the defaults, so that what is stored shows it came from the form.
    static constexpr const char* kRate = "22050";
    static constexpr const char* kBits = "16";
    static constexpr const char* kChannels = "ステレオ";

    void SetUp() override
    {
        nivora::audio::UseSignalInput({});
        UseRealDevice();
        std::string base = (std::filesystem::temp_directory_path() / "nivora-takes-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        folder = base;
        ASSERT_NO_FATAL_FAILURE(MainDialogTest::SetUp());
        FillForm();
    }

    void TearDown() override
    {
        MainDialogTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void FillForm()
    {
        FillTimes({ "10", "0", "0", "10", "0", "5" });
        FillFormat(folder.c_str(), kRate, kBits, kChannels);
    }

    // "予約" at 9:59:58.
    void Arm()
    {
        SetClock(LocalTime(9, 59, 58));
        Click(dlg, IDC_RESERVE);
        ASSERT_EQ(Title(), CRecorderDlg::kTitleArmed);
    }

    // Armed, then the tick of the start second.
    void StartRecording()
    {
        ASSERT_NO_FATAL_FAILURE(Arm());
        TickAt(LocalTime(10, 0, 0));
        ASSERT_EQ(Title(), CRecorderDlg::kTitleRecording);
        ASSERT_EQ(g_recording, 1);
        ASSERT_EQ(nivora::mci::OpenMciDeviceCount(), 1u);
    }

    void BringInto(State state)
    {
        if (state == State::Armed) {
            ASSERT_NO_FATAL_FAILURE(Arm());
        } else if (state == State::Recording) {
            ASSERT_NO_FATAL_FAILURE(StartRecording());
        }
        commands.clear();
        ASSERT_TRUE(user.Boxes().empty());
    }

    // Takes the way back `act` from `state`; "ここまでを保存しますか?" is
    // answered no.
    void TakeWayBack(State state, Act act)
    {
        if (act == Act::StopYes || act == Act::StopNo)
            user.Answer(act == Act::StopYes ? IDYES : IDNO);
        if (state == State::Recording && act != Act::StopNo)
            user.Answer(IDNO);
        switch (act) {
        case Act::StopYes:
        case Act::StopNo: Click(dlg, IDC_STOP); break;
        case Act::EndButton: Click(dlg, IDOK); break;
        case Act::Escape: PressKey(dlg, Qt::Key_Escape); break;
        case Act::CloseBox: nivora::WidgetOf(&dlg)->close(); break;
        }
    }

    // `verb` + the take folder + "\" + the name of a take saved at 10:mm:ss.
    std::string SaveCommand(const char* verb, int minute, int second) const
    {
        return verb + folder + "\\" + TakeName(minute, second);
    }

    static std::string TakeName(int minute, int second)
    {
        char name[32];
        std::snprintf(name, sizeof name, "01_0315_10%02d_%02d.wav", minute, second);
        return name;
    }

    // The names of the files in `dir`, sorted.
    static std::vector<std::string> FilesIn(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Whether `path` starts like a RIFF WAVE file.
    static bool IsWave(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        char head[12] = {};
        in.read(head, sizeof head);
        return in && std::string(head, 4) == "RIFF" && std::string(head + 8, 4) == "WAVE";
    }

    // The seven lines a first exit writes.
    static std::string SevenLines(const std::string& pass, int start, int end, const std::string& rate,
                                  const std::string& bits, const std::string& channels)
    {
        return "[Pelnaro_Section]\r\npass=" + pass + "\r\nstart=" + std::to_string(start) +
               "\r\nend=" + std::to_string(end) + "\r\nsprate=" + rate + "\r\nbitrate=" + bits +
               "\r\nchannels=" + channels + "\r\n";
    }

    std::string FormAsStored() const { return SevenLines(folder, 100000, 100005, kRate, kBits, kChannels); }

    std::string folder;
};

} // namespace nivora::test
