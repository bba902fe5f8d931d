// What the main dialog shows when it opens: the stored settings, or their
// defaults.
#include "tests/support/GuiTest.h"
#include "ui/RecorderDlg.h"

namespace {

// The expected text of each of the ten boxes right after the dialog opens.
struct Shown {
    const char* startHour;
    const char* startMin;
    const char* startSec;
    const char* endHour;
    const char* endMin;
    const char* endSec;
    const char* folder;
    const char* rate;
    const char* bits;
    const char* channels;
};

struct SettingsCase {
    const char* name;
    const char* file;  // nullptr: no settings file
    Shown shown;
};

// Unlike the layout fixture, nothing is created in SetUp, because each case must write its
// settings file before the dialog reads it during creation.
class ShowsSettingsTest : public nivora::test::GuiTest, public ::testing::WithParamInterface<SettingsCase> {
protected:
    void TearDown() override
    {
        dlg.DestroyWindow();
        nivora::test::RemoveProfile();
        GuiTest::TearDown();
    }
    std::string Text(int id)
    {
        CString text;
        dlg.GetDlgItemText(id, text);
        return text.str();
    }
    CRecorderDlg dlg;
};

TEST_P(ShowsSettingsTest, BoxesShowWhatWasStored)
{
    // The profile is removed first so that a file left by an earlier case cannot leak into a case
    // that expects none.
    nivora::test::RemoveProfile();
    if (GetParam().file)
        nivora::test::WriteProfileBytes(GetParam().file);
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    const Shown& want = GetParam().shown;
    EXPECT_EQ(Text(IDC_START_HOUR), want.startHour);
    EXPECT_EQ(Text(IDC_START_MIN), want.startMin);
    EXPECT_EQ(Text(IDC_START_SEC), want.startSec);
    EXPECT_EQ(Text(IDC_END_HOUR), want.endHour);
    EXPECT_EQ(Text(IDC_END_MIN), want.endMin);
    EXPECT_EQ(Text(IDC_END_SEC), want.endSec);
    EXPECT_EQ(Text(IDC_FOLDER), want.folder);
    EXPECT_EQ(Text(IDC_RATE), want.rate);
    EXPECT_EQ(Text(IDC_BITS), want.bits);
    EXPECT_EQ(Text(IDC_CHANNELS), want.channels);
    // The members are filled only by the first transfer from the controls.
    EXPECT_EQ(dlg.m_startHour, 0);
    EXPECT_EQ(dlg.m_endSec, 0);
    EXPECT_TRUE(dlg.m_folder.IsEmpty());
    EXPECT_TRUE(dlg.m_channels.IsEmpty());
}

// start and end are read as HHMMSS numbers: 70500 gives 7, 5 and 0, and 235959 gives 23, 59 and
// 59. The section name matches regardless of case. An empty pass shows empty, not the default
// "c:\". "12abc" keeps its leading 12, which lands in the seconds. 1234567 splits into 123, 45 and
// 67, which clamp to 23, 45 and 59, while -1 clamps to zeros.
INSTANTIATE_TEST_SUITE_P(
    Files, ShowsSettingsTest,
    ::testing::Values(
        SettingsCase{ "NoFile", nullptr, { "0", "0", "0", "0", "0", "0", "c:\\", "11025", "8", "モノラル" } },
        SettingsCase{ "Stored",
                      "[Pelnaro_Section]\r\npass=/srv/rec\r\nstart=70500\r\nend=235959\r\nsprate=44100\r\n"
                      "bitrate=16\r\nchannels=ステレオ\r\n",
                      { "7", "5", "0", "23", "59", "59", "/srv/rec", "44100", "16", "ステレオ" } },
        // Texts the lists do not offer show as they were typed.
        SettingsCase{ "Unlisted",
                      "[pelnaro_section]\r\nsprate=44100Hz\r\nbitrate=8 \r\nchannels=5.1ch\r\npass=\r\n",
                      { "0", "0", "0", "0", "0", "0", "", "44100Hz", "8 ", "5.1ch" } },
        SettingsCase{ "NumberPrefix", "[Pelnaro_Section]\r\nstart=12abc\r\nend=abc\r\n",
                      { "0", "0", "12", "0", "0", "0", "c:\\", "11025", "8", "モノラル" } },
        // Parts outside an up-down's range show clamped into it.
        SettingsCase{ "OutOfRange", "[Pelnaro_Section]\r\nstart=1234567\r\nend=-1\r\n",
                      { "23", "45", "59", "0", "0", "0", "c:\\", "11025", "8", "モノラル" } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
