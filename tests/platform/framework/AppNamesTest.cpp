/*
 * Checks two helpers. DeriveAppNames turns an executable's path into four names: the executable
 * name, an application name equal to it, a help-file path beside the executable, and a bare
 * profile file name. ExecutablePathFromLink turns a link target into a usable path by taking off
 * one trailing " (deleted)". Parameterized tables give each path or target with the results
 * expected from it.
 */
#include "platform/framework/WinApp.h"

#include <gtest/gtest.h>

namespace {

// The expected results for one path; appName is checked against exeName, so the table has no
// column for it.
struct NamesCase {
    const char* path;
    const char* exeName;
    const char* helpFile;
    const char* profile;
};

class DeriveAppNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(DeriveAppNamesTest, DerivesTheFourNames)
{
    const NamesCase& c = GetParam();
    const nivora::AppNames names = nivora::DeriveAppNames(c.path);
    EXPECT_EQ(names.exeName, c.exeName);
    EXPECT_EQ(names.appName, c.exeName);
    EXPECT_EQ(names.helpFilePath, c.helpFile);
    EXPECT_EQ(names.profileName, c.profile);
}

// Only the last dot of the final path component starts an extension ("take.old.exe" gives
// "take.old"). A name without one is kept whole, and so is a name whose only dot comes first. The
// help path is the folder plus the name plus ".HLP". The profile is the bare name plus ".INI",
// with no folder. "C:take.exe" shows that the name is found after a drive colon with no separator.
INSTANTIATE_TEST_SUITE_P(
    Paths, DeriveAppNamesTest,
    ::testing::Values(
        NamesCase{ "C:\\Tools\\Nivora.exe", "Nivora", "C:\\Tools\\Nivora.HLP", "Nivora.INI" },
        NamesCase{ "D:\\A\\take.old.exe", "take.old", "D:\\A\\take.old.HLP", "take.old.INI" },
        // A dot in a folder name must not cut the path.
        NamesCase{ "/home/u/my.tools/nivora", "nivora", "/home/u/my.tools/nivora.HLP", "nivora.INI" },
        NamesCase{ "D:\\v1.2\\rec", "rec", "D:\\v1.2\\rec.HLP", "rec.INI" },
        NamesCase{ "/usr/bin/nivora", "nivora", "/usr/bin/nivora.HLP", "nivora.INI" },
        NamesCase{ "/opt/x/.nivora", ".nivora", "/opt/x/.nivora.HLP", ".nivora.INI" },
        NamesCase{ "C:take.exe", "take", "C:take.HLP", "take.INI" },
        NamesCase{ "nivora", "nivora", "nivora.HLP", "nivora.INI" }));

TEST(DeriveAppNames, TakesPathsBeyondTheOriginal260Characters)
{
    // The folder has more than 400 characters and a dot in its 300-character first part, so the
    // name can only come from the last component.
    const std::string folder = "/" + std::string(300, 'f') + ".d/" + std::string(100, 'g');
    const nivora::AppNames names = nivora::DeriveAppNames(folder + "/Nivora.bin");
    EXPECT_EQ(names.exeName, "Nivora");
    EXPECT_EQ(names.helpFilePath, folder + "/Nivora.HLP");
}

struct LinkCase {
    const char* target;
    const char* path;
};

class ExecutableLinkTest : public ::testing::TestWithParam<LinkCase> {};

// A copy still running after a rebuild replaced its file must keep its
// settings file's name.
TEST_P(ExecutableLinkTest, KeepsThePathWithoutTheKernelsDeletedMark)
{
    // The second check shows that a stripped target and the plain path give the same profile name.
    EXPECT_EQ(nivora::ExecutablePathFromLink(GetParam().target), GetParam().path);
    EXPECT_EQ(nivora::DeriveAppNames(nivora::ExecutablePathFromLink(GetParam().target)).profileName,
              nivora::DeriveAppNames(GetParam().path).profileName);
}

// Exactly one trailing mark is removed. A target made only of the mark has nothing before it and
// stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Targets, ExecutableLinkTest,
    ::testing::Values(LinkCase{ "/home/u/build/app/nivora", "/home/u/build/app/nivora" },
                      LinkCase{ "/home/u/build/app/nivora (deleted)", "/home/u/build/app/nivora" },
                      LinkCase{ "/opt/take.old.exe (deleted)", "/opt/take.old.exe" },
                      LinkCase{ " (deleted)", " (deleted)" },
                      LinkCase{ "/opt/nivora (deleted) (deleted)", "/opt/nivora (deleted)" }));

} // namespace
