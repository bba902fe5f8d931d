// The application object of every test program: the names come from the
// test program's path, as the product's do, but the settings file is
// nivora-test.INI in the private settings folder that the test entry sets.
#include "platform/framework/Framework.h"

#include <filesystem>

namespace {

class CTestApp : public CWinApp {
public:
    CTestApp()
    {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        nivora::AppNames names = nivora::DeriveAppNames(error ? "nivora-test" : self.string());
        names.profileName = "nivora-test.INI";
        SetAppNames(names);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
    ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CTestApp theTestApp;

} // namespace
