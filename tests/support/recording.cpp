#include "support/recording.h"

#include <QTimer>

namespace gui {

namespace {

// Each queued answer serves one call: with {true, false} queued, a third question gets the
// fallback.
template <typename T>
T take_front(std::vector<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = queue.front();
  queue.erase(queue.begin());
  return value;
}

}  // namespace

void RecordingDialogs::message(QWidget*, const QString& text, Icon icon, const QString& caption) {
  calls.push_back({QStringLiteral("message"), caption, text, icon});
}

bool RecordingDialogs::question(QWidget*, const QString& caption, const QString& text) {
  calls.push_back({QStringLiteral("question"), caption, text, Icon::Information});
  return take_front(question_answers, false);
}

std::optional<QString> RecordingDialogs::input(QWidget*, const QString& caption,
                                               const QString& prompt, const QString&) {
  calls.push_back({QStringLiteral("input"), caption, prompt, Icon::None});
  return take_front(input_answers, std::optional<QString>{});
}

std::optional<QString> RecordingDialogs::save_file(QWidget*, const QString& initial_name,
                                                   const QString&, const QString&) {
  // The log has no caption here; its text field holds the proposed name.
  calls.push_back({QStringLiteral("save"), QString(), initial_name, Icon::None});
  return take_front(save_answers, std::optional<QString>{});
}

std::optional<QString> RecordingDialogs::open_file(QWidget*, const QString& filter) {
  calls.push_back({QStringLiteral("open"), QString(), filter, Icon::None});
  return take_front(open_answers, std::optional<QString>{});
}

// Questions, inputs and file dialogs are left out, so an empty result does not prove that no
// dialog came up; calls shows that.
QStringList RecordingDialogs::messages() const {
  QStringList out;
  for (const Call& c : calls)
    if (c.kind == u"message") out.push_back(c.text);
  return out;
}

bool RecordingShell::open_url(const QString& address) {
  opened.push_back(address);
  return true;
}

bool RecordingShell::start_process(const QString& program, const QStringList& args,
                                   const QString& working_folder) {
  started.push_back({program, args, working_folder});
  return true;
}

void MemorySecretStore::read(const QString& name, QObject* context, ReadDone done) {
  SecretAnswer a;
  const auto it = values.find(name);
  a.kind = it == values.end() ? SecretAnswer::Kind::NoEntry : SecretAnswer::Kind::Value;
  if (it != values.end()) a.value = it->second;
  // The answer is fixed before the timer fires, so a later write does not change it. If context is
  // destroyed first, done never runs.
  QTimer::singleShot(0, context, [done, a] { done(a); });
}

void MemorySecretStore::write(const QString& name, const QString& value, QObject* context,
                              WriteDone done) {
  values[name] = value;
  ++writes;
  QTimer::singleShot(0, context, [done] { done(true); });
}

void MemorySecretStore::remove(const QString& name, QObject* context, WriteDone done) {
  values.erase(name);
  // Counts removals too, even of a name that has no entry.
  ++writes;
  QTimer::singleShot(0, context, [done] { done(true); });
}

}  // namespace gui
