// The version information the program carries: the fixed part and its one
// Japanese string table, key by key in order.
#include "platform/framework/Framework.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(VersionInfo, FixedPartGivesFileAndProductVersionsAndKinds)
{
    const nivora::VersionInfo* info = nivora::FindVersionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::to_array(info->fileVersion), (std::array<WORD, 4>{ 3, 0, 0, 5 }));
    // Not 1.0.0.0 as the string table says: the two differ.
    EXPECT_EQ(std::to_array(info->productVersion), (std::array<WORD, 4>{ 1, 0, 0, 1 }));
    EXPECT_EQ(info->flagsMask, 0x3Fu);
    EXPECT_EQ(info->flags, 0u);
    EXPECT_EQ(info->fileOS, 4u);
    EXPECT_EQ(info->fileType, 1u);
    EXPECT_EQ(info->fileSubtype, 0u);
    EXPECT_EQ(info->fileDate[0], 0u);
    EXPECT_EQ(info->fileDate[1], 0u);
    EXPECT_EQ(info->language, 0x0411);
    EXPECT_EQ(info->codePage, 0x04B0);
}

TEST(VersionInfo, StringTableHoldsTheTwelveKeysInOrder)
{
    const nivora::VersionInfo* info = nivora::FindVersionInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->strings.size(), 12u);
    const std::vector<std::pair<std::string, std::string>> exact = {
        { "Comments", "タイマー録音ソフト" },
        { "CompanyName", "" },  // ours to choose: only its place is checked
        { "FileDescription", "Nivora MFC ｱﾌﾟﾘｹｰｼｮﾝ" },
        { "FileVersion", "3, 0, 0, 5" },
        { "InternalName", "Nivora" },
        { "LegalCopyright", "" },  // ours to choose
        { "LegalTrademarks", "" },
        { "OriginalFilename", "Nivora.EXE" },
        { "PrivateBuild", "" },
        { "ProductName", "Nivora ｱﾌﾟﾘｹｰｼｮﾝ" },
        { "ProductVersion", "1, 0, 0, 0" },
        { "SpecialBuild", "" },
    };
    for (size_t i = 0; i < exact.size(); ++i) {
        SCOPED_TRACE(exact[i].first);
        EXPECT_EQ(info->strings[i].first, exact[i].first);
        if (exact[i].first == "CompanyName" || exact[i].first == "LegalCopyright")
            EXPECT_FALSE(info->strings[i].second.empty());
        else
            EXPECT_EQ(info->strings[i].second, exact[i].second);
    }
}

} // namespace
