// Qt's own texts (an edit box's context menu, a message box's standard
// buttons) in Japanese, as the rest of the program speaks.
#include "QtTranslations.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace nivora {

bool InstallQtTranslations()
{
    static bool loaded = false;
    if (loaded || !qApp)
        return loaded;
    // Owned by the application; Qt's catalogue lives where this Qt was
    // installed (Debian: qt6-translations-l10n).
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Without the catalogue Qt's texts stay in English; everything works.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    loaded = true;
    return true;
}

} // namespace nivora
