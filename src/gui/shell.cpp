#include "gui/shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace gui {

bool QtShell::open_url(const QString& address) {
  if (address.isEmpty()) return false;
  const QUrl url(address, QUrl::TolerantMode);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

bool QtShell::start_process(const QString& program, const QStringList& args,
                            const QString& working_folder) {
  // An argument vector, never a command line: nothing in args is interpreted by a shell.
  return QProcess::startDetached(program, args, working_folder);
}

}  // namespace gui
