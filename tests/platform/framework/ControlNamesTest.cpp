// The names assistive technology hears for a dialog's boxes, derived from
// the template alone: its frames, the labels on a box's row, the label the
// template puts before a box. Small templates show each rule.
#include "platform/framework/Framework.h"
#include "platform/framework/QtAccess.h"
#include "tests/support/GuiTest.h"

#include <QAccessible>
#include <QWidget>

#include <list>
#include <ostream>

namespace {

constexpr UINT kTemplateId = 9101;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kCombo = kChild | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kFrame = kChild | BS_GROUPBOX;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kUpDown = kChild | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;

// Registers a template of `items` under `id`; the registry keeps a pointer,
// so the template lives for the rest of the process.
void Register(UINT id, std::vector<nivora::DialogItem> items)
{
    static std::list<nivora::DialogTemplate> kept;
    kept.push_back({ id, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 200, 100, "Names", 9,
                     "ＭＳ Ｐゴシック", 400, false, 1, false, std::move(items), {} });
    nivora::RegisterDialogTemplate(kept.back());
}

struct NamesCase {
    const char* name;
    std::vector<nivora::DialogItem> items;
    std::vector<std::pair<int, std::string>> expected;  // control id, accessible name
};

void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

class ControlNamesTest : public nivora::test::GuiTest, public ::testing::WithParamInterface<NamesCase> {
protected:
    void TearDown() override
    {
        dlg.DestroyWindow();
        GuiTest::TearDown();
    }
    CDialog dlg{ kTemplateId };
};

TEST_P(ControlNamesTest, EachBoxIsNamedFromTheTemplate)
{
    Register(kTemplateId, GetParam().items);
    ASSERT_TRUE(dlg.Create(kTemplateId));
    for (const auto& [id, name] : GetParam().expected) {
        QWidget* box = nivora::WidgetOf(dlg.GetDlgItem(id));
        ASSERT_NE(box, nullptr) << id;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name).toStdString(), name)
            << "control " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, ControlNamesTest,
    ::testing::Values(
        // "[box] h [box] m" in a frame: each unit follows its box.
        NamesCase{ "UnitsFollowTheirBoxes",
                   { { -1, WC_BUTTONA, "Start", 4, 4, 120, 24, kFrame },
                     { 101, WC_EDITA, "", 8, 14, 30, 12, kEdit },
                     { 102, WC_EDITA, "", 47, 14, 30, 12, kEdit },
                     { -1, WC_STATICA, "h", 39, 14, 8, 10, kLabel },
                     { -1, WC_STATICA, "m", 78, 14, 8, 10, kLabel } },
                   { { 101, "Start h" }, { 102, "Start m" } } },
        // "w [box] h [box]": each label goes before its box.
        NamesCase{ "LabelsBeforeTheirBoxes",
                   { { -1, WC_STATICA, "&Width", 4, 6, 20, 8, kLabel },
                     { 101, WC_EDITA, "", 26, 4, 30, 12, kEdit },
                     { -1, WC_STATICA, "Height", 60, 6, 20, 8, kLabel },
                     { 102, WC_EDITA, "", 82, 4, 30, 12, kEdit } },
                   { { 101, "Width" }, { 102, "Height" } } },
        // A label on the line above, just before the box in the template.
        NamesCase{ "TheLabelBeforeInTheTemplate",
                   { { -1, WC_STATICA, "Type the folder, then OK.", 4, 4, 120, 16, kLabel },
                     { 101, WC_EDITA, "", 4, 22, 120, 12, kEdit } },
                   { { 101, "Type the folder, then OK." } } },
        // The label before it in the template belongs to another frame; the
        // innermost frame names the box, with access keys taken out.
        NamesCase{ "OnlyItsOwnFrame",
                   { { -1, WC_BUTTONA, "Outer", 4, 4, 190, 90, kFrame },
                     { -1, WC_BUTTONA, "A && &B", 10, 14, 80, 30, kFrame },
                     { -1, WC_STATICA, "unit", 60, 24, 20, 8, kLabel },
                     { -1, WC_BUTTONA, "&Rate", 100, 14, 80, 30, kFrame },
                     { 101, WC_COMBOBOXA, "", 106, 24, 60, 60, kCombo },
                     { 102, WC_EDITA, "", 16, 24, 40, 12, kEdit },
                     { 103, WC_EDITA, "", 16, 60, 40, 12, kEdit } },
                   { { 101, "Rate" }, { 102, "A & B unit" }, { 103, "Outer" } } },
        // An up-down between a box and its unit stays out of the way.
        NamesCase{ "AnUpDownIsNoBox",
                   { { 101, WC_EDITA, "", 8, 14, 30, 12, kEdit },
                     { 102, UPDOWN_CLASSA, "", 30, 14, 9, 12, kUpDown },
                     { -1, WC_STATICA, "sec", 39, 14, 14, 10, kLabel } },
                   { { 101, "sec" } } },
        // Nothing to go by: no name rather than a wrong one.
        NamesCase{ "NothingAround",
                   { { -1, WC_BUTTONA, "OK", 4, 4, 30, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
                     { 101, WC_EDITA, "", 4, 40, 40, 12, kEdit } },
                   { { 101, "" } } }),
    [](const auto& info) { return std::string(info.param.name); });

// A box without an up-down is plain editable text; an up-down's range is
// told lowest first whichever way it was set.
TEST(EditRoleTest, OnlyABoxWithAnUpDownIsASpinButton)
{
    Register(kTemplateId + 1, { { 101, WC_EDITA, "", 4, 4, 40, 12, kEdit },
                                { 102, WC_EDITA, "", 50, 4, 40, 12, kEdit },
                                { 103, UPDOWN_CLASSA, "", 80, 4, 9, 12, kUpDown } });
    CDialog dlg(kTemplateId + 1);
    ASSERT_TRUE(dlg.Create(kTemplateId + 1));
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(nivora::WidgetOf(dlg.GetDlgItem(101)));
    QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(nivora::WidgetOf(dlg.GetDlgItem(102)));
    EXPECT_EQ(plain->role(), QAccessible::EditableText);
    EXPECT_EQ(plain->valueInterface(), nullptr);
    ASSERT_NE(plain->textInterface(), nullptr);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    ASSERT_NE(spin->valueInterface(), nullptr);
    // The up-down's range before any is set runs from 100 down to 0.
    EXPECT_EQ(spin->valueInterface()->minimumValue().toInt(), 0);
    EXPECT_EQ(spin->valueInterface()->maximumValue().toInt(), 100);
    dlg.DestroyWindow();
}

} // namespace
