#include "gui/guarded.h"

#include <QStringDecoder>
#include <exception>
#include <string>

#include "common/codepage.h"
#include "gui/dialogs.h"
#include "net/failure_text.h"

namespace gui {

namespace {

// Exception texts are UTF-8 by convention; one that is not is taken as code page 932.
QString message_of(const char* what) {
  const std::string raw = what ? what : "";
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArray::fromRawData(raw.data(), static_cast<qsizetype>(raw.size())));
  if (!utf8.hasError()) return text;
  return QString::fromStdString(common::cp932_to_utf8(raw));
}

}  // namespace

QString error_text(const QString& message) {
  // The character code decides, also for non-ASCII characters (they all sort after ".").
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

void show_error(Dialogs& dialogs, QWidget* owner, const QString& message) {
  dialogs.message(owner, error_text(message), Icon::Error, QString());
}

bool run_guarded(Dialogs& dialogs, QWidget* owner, const std::function<void()>& fn) {
  QString message;
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    // A failed request reads as a Japanese sentence with the technical detail after it.
    message = message_of(net::failure_text(e).c_str());
  } catch (...) {
    message = QStringLiteral("予期しないエラーが発生しました");
  }
  // Shown outside the catch block, so that a nested failure cannot escape into Qt.
  try {
    show_error(dialogs, owner, message);
  } catch (...) {
  }
  return false;
}

}  // namespace gui
