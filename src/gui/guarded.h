#pragma once
// Handlers never let an exception escape into Qt: guarded() wraps a slot and shows the general
// error box (the message, a full stop appended when its last character sorts after ".", the
// application title as caption, an error icon).
#include <QString>
#include <functional>

class QWidget;

namespace gui {

class Dialogs;

// Shows the general error box for a message (UTF-8).
void show_error(Dialogs& dialogs, QWidget* owner, const QString& message);
// The message with the full-stop rule applied.
QString error_text(const QString& message);
// Runs fn; any exception is shown through show_error. Returns false when fn threw.
bool run_guarded(Dialogs& dialogs, QWidget* owner, const std::function<void()>& fn);

// Wraps a slot: connect(b, &QPushButton::clicked, this, guarded(dialogs, this, [this]{ ... }));
template <typename F>
auto guarded(Dialogs& dialogs, QWidget* owner, F fn) {
  return [&dialogs, owner, fn](auto&&...) { run_guarded(dialogs, owner, fn); };
}

}  // namespace gui
