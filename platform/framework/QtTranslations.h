#pragma once
// Qt's own texts in the program's language. Framework-internal: the program
// never includes this.

namespace nivora {

// Loads Qt's Japanese catalogue (qtbase_ja) from Qt's translations folder
// and installs it on the application, once per process. Returns whether it
// is installed; false (Qt's texts stay English) when the catalogue is
// missing or there is no application object yet.
bool InstallQtTranslations();

} // namespace nivora
