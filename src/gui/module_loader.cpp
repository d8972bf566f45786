#include "gui/module_loader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace gui {

QFunctionPointer load_module_entry(const ModuleSearch& search, const char* entry,
                                   const char* what) {
  // An explicit path is the only one tried, so a test or a user gets exactly what they named.
  QStringList candidates;
  const QString named = qEnvironmentVariable(search.env_var);
  if (!named.isEmpty()) {
    candidates << named;
  } else {
    // applicationDirPath() is the executable's real folder, links resolved.
    const QString exe = QCoreApplication::applicationDirPath();
    candidates << exe + '/' + search.file_name;
    if (!search.installed_dir.isEmpty())
      candidates << exe + '/' + search.installed_dir + '/' + search.file_name;
    // An installed program never loads code from the build tree.
    if (!search.built_file.isEmpty() && exe.startsWith(QStringLiteral(RH_BUILD_TREE "/")))
      candidates << search.built_file;
  }
  QString path;
  for (const QString& c : candidates) {
    const QFileInfo file(c);
    if (file.isFile()) {
      path = file.absoluteFilePath();  // a bare name would send QLibrary searching elsewhere
      break;
    }
  }
  if (path.isEmpty()) {
    qWarning().noquote() << what << "not found; looked for" << candidates.join(QLatin1String(", "));
    return nullptr;
  }
  QLibrary library(path);
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    qWarning().noquote() << what << path << "could not be loaded:" << library.errorString();
    return nullptr;
  }
  const QFunctionPointer found = library.resolve(entry);
  if (!found) qWarning().noquote() << what << path << "has no entry point" << entry;
  return found;
}

}  // namespace gui
