#pragma once
// Opening an address with the desktop's default handler, and starting a process. Never a shell
// command line: QDesktopServices and an argument vector.
#include <QString>
#include <QStringList>
#include <vector>

namespace gui {

class Shell {
 public:
  virtual ~Shell() = default;
  // Outcome is not examined by callers; returns whether the request was handed over.
  virtual bool open_url(const QString& address) = 0;
  virtual bool start_process(const QString& program, const QStringList& args,
                             const QString& working_folder) = 0;
};

class QtShell : public Shell {
 public:
  bool open_url(const QString& address) override;
  bool start_process(const QString& program, const QStringList& args,
                     const QString& working_folder) override;
};

}  // namespace gui
