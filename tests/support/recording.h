#pragma once
// Test doubles of the window services: dialogs answered from queues, a shell that only
// records what it was asked to open or start, and secrets kept in memory.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "gui/dialogs.h"
#include "gui/secret_store.h"
#include "gui/shell.h"

namespace gui {

// Test double: records every call and answers from queues (default: No / cancel).
class RecordingDialogs : public Dialogs {
 public:
  struct Call {
    QString kind;  // "message", "question", "input", "save", "open"
    QString caption;
    QString text;
    Icon icon = Icon::None;
  };
  std::vector<Call> calls;
  std::vector<bool> question_answers;
  std::vector<std::optional<QString>> input_answers;
  std::vector<std::optional<QString>> save_answers;
  std::vector<std::optional<QString>> open_answers;

  void message(QWidget* owner, const QString& text, Icon icon, const QString& caption) override;
  bool question(QWidget* owner, const QString& caption, const QString& text) override;
  std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                               const QString& initial) override;
  std::optional<QString> save_file(QWidget* owner, const QString& initial_name,
                                   const QString& filter, const QString& default_suffix) override;
  std::optional<QString> open_file(QWidget* owner, const QString& filter) override;
  QStringList messages() const;  // texts of the "message" calls, in order
};

class RecordingShell : public Shell {
 public:
  struct Started {
    QString program;
    QStringList args;
    QString working_folder;
  };
  std::vector<QString> opened;
  std::vector<Started> started;
  bool open_url(const QString& address) override;
  bool start_process(const QString& program, const QStringList& args,
                     const QString& working_folder) override;
};

// Secrets in memory, for tests and tools that are not about the secret store (and must not
// touch the user's keyring). Answers come from the event loop, as a real store's do.
class MemorySecretStore : public SecretStore {
 public:
  std::map<QString, QString> values;
  int writes = 0;  // writes and removals
  void read(const QString& name, QObject* context, ReadDone done) override;
  void write(const QString& name, const QString& value, QObject* context, WriteDone done) override;
  void remove(const QString& name, QObject* context, WriteDone done) override;
};

}  // namespace gui
