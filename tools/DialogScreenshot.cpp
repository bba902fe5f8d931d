// Renders the main dialog, as it opens with no settings stored, to a PNG
// file: nivora-screenshot OUTPUT.png
#include "platform/framework/QtAccess.h"
#include "ui/RecorderDlg.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Its constructor passes nivora::DeriveAppNames("nivora") to SetAppNames.
class CScreenshotApp : public CWinApp {
public:
    CScreenshotApp() { SetAppNames(nivora::DeriveAppNames("nivora")); }
};

// Defined at namespace scope, so the application object exists before main and before the dialog's
// constructor asks AfxGetApp for the icon.
CScreenshotApp theScreenshotApp;

// An empty settings folder, so the dialog shows the defaults.
bool UseEmptySettings()
{
    // mkdtemp rewrites the trailing six X's in place, so the template must live in a writable
    // std::string passed by data().
    std::string folder = (std::filesystem::temp_directory_path() / "nivora-shot-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return false;
    // The final 1 overwrites any value already set, so both the config and cache lookups land in
    // the new empty folder.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    if (!UseEmptySettings()) {
        std::perror("nivora-screenshot: temporary settings folder");
        return 1;
    }
    // The 0 keeps a platform already chosen in the environment. The variable must be set before
    // QApplication is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    CRecorderDlg dlg;
    if (!dlg.Create(IDD_RECORDER_DIALOG)) {
        std::fprintf(stderr, "nivora-screenshot: the main dialog could not be created\n");
        return 1;
    }
    // Grabbed before DestroyWindow, while the widget still exists.
    const QImage image = nivora::WidgetOf(&dlg)->grab().toImage();
    dlg.DestroyWindow();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "nivora-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
