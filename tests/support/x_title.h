#pragma once
// The title the X server holds for a window, as a window manager shows it (xprop).
#include <QProcess>
#include <QString>
#include <QWidget>
#include <QtTest>
#include <optional>

namespace testsupport {

// nullopt while the window has no title property yet.
inline std::optional<QString> x_title(WId id, const char* property = "_NET_WM_NAME") {
  QProcess xprop;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  xprop.setProcessEnvironment(env);
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id),
                                        QStringLiteral("-notype"), QString::fromLatin1(property)});
  xprop.waitForFinished(10000);
  // _NET_WM_NAME = "PIN入力"
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const auto first = out.indexOf(u'"');
  const auto last = out.lastIndexOf(u'"');
  if (first < 0 || last <= first) return std::nullopt;
  return out.mid(first + 1, last - first - 1);
}

// The X title of a window once it is set and `done` accepts it (or after some 4 s).
template <typename Done>
QString wait_for_x_title(QWidget* window, Done done, const char* property = "_NET_WM_NAME") {
  std::optional<QString> title;
  for (int i = 0; i < 200; ++i) {
    QTest::qWait(20);
    title = x_title(window->winId(), property);
    if (title && done(*title)) break;
  }
  return title.value_or(QString());
}

}  // namespace testsupport
