// Settings files that are damaged or absurd: cut off, binary garbage, 100 MB.
// The main dialog must come up with what could be read, or the defaults.
#include "tests/faults/FaultSupport.h"
#include "tests/support/GuiTest.h"
#include "ui/RecorderDlg.h"

#include <fstream>
#include <random>

namespace nivora::faults {
namespace {

constexpr char kKeys[] = "[Pelnaro_Section]\r\npass=/srv/rec\r\nstart=70500\r\nend=235959\r\n"
                         "sprate=44100\r\nbitrate=16\r\nchannels=ステレオ\r\n";

// What the ten boxes show, in the order of kBoxes.
using Shown = std::vector<std::string>;
constexpr int kBoxes[10] = {IDC_START_HOUR, IDC_START_MIN, IDC_START_SEC, IDC_END_HOUR, IDC_END_MIN,
                            IDC_END_SEC,    IDC_FOLDER,    IDC_RATE,      IDC_BITS,     IDC_CHANNELS};
const Shown kDefaults{"0", "0", "0", "0", "0", "0", "c:\\", "11025", "8", "モノラル"};
const Shown kStored{"7", "5", "0", "23", "59", "59", "/srv/rec", "44100", "16", "ステレオ"};

void WriteTruncated(std::ofstream& out)
{
    out << std::string(kKeys).substr(0, std::string(kKeys).find("end=") + 6); // "end=23"
}

void WriteGarbage(std::ofstream& out)
{
    std::mt19937 random(9);
    std::string bytes(64 * 1024, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    out << bytes;
}

// The six keys, then 100 MB of lines that are no key of ours.
void WriteHuge(std::ofstream& out)
{
    out << kKeys;
    const std::string line = std::string(1022, 'x') + "\r\n";
    for (int i = 0; i < 100 * 1024; ++i)
        out << line;
}

struct BadFile {
    const char* name;
    const char* fault;
    void (*write)(std::ofstream&);
    Shown shown; // what could be read, or the defaults
};

void PrintTo(const BadFile& bad, std::ostream* os)
{
    *os << bad.name;
}

class BadSettingsFileTest : public nivora::test::GuiTest, public ::testing::WithParamInterface<BadFile> {
protected:
    void TearDown() override
    {
        dlg.DestroyWindow();
        nivora::test::RemoveProfile();
        GuiTest::TearDown();
    }
    CRecorderDlg dlg;
};

TEST_P(BadSettingsFileTest, DialogShowsWhatCouldBeRead)
{
    const BadFile& bad = GetParam();
    {
        std::ofstream out(nivora::test::ProfilePath(), std::ios::binary | std::ios::trunc);
        bad.write(out);
    }
    const auto fileBytes = std::filesystem::file_size(nivora::test::ProfilePath());
    using Clock = std::chrono::steady_clock;
    const auto opening = Clock::now();
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    const double seconds = std::chrono::duration<double>(Clock::now() - opening).count();
    Shown shown;
    for (int id : kBoxes) {
        CString text;
        dlg.GetDlgItemText(id, text);
        shown.push_back(text.str());
    }
    int wrong = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        wrong += shown[i] != bad.shown[i];
    // Two seconds is what a person waits for the window without doubting it.
    char time[32];
    std::snprintf(time, sizeof time, "%.3f s", seconds);
    RecordFault(bad.fault,
                "dialog came up in " + std::string(time) + " (limit 2 s) from " + std::to_string(fileBytes)
                    + " bytes, showing " + (bad.shown == kDefaults ? "the defaults" : "the keys that could be read"),
                std::to_string(wrong) + " of 10 fields", wrong == 0 && seconds < 2.0);
    EXPECT_EQ(shown, bad.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettingsFileTest,
    ::testing::Values(
        BadFile{"Truncated", "settings file cut off inside a key", WriteTruncated,
                {"7", "5", "0", "0", "0", "23", "/srv/rec", "11025", "8", "モノラル"}},
        BadFile{"Garbage", "settings file of 64 KiB binary garbage", WriteGarbage, kDefaults},
        BadFile{"Huge", "settings file of 100 MB", WriteHuge, kStored}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

} // namespace
} // namespace nivora::faults
