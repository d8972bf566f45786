#pragma once
// Read-only text box whose http/https addresses are links. A left click on a link selects it
// and raises OnURLClick with the link text; the box itself never opens anything.
#include <QString>
#include <QTextBrowser>
#include <utility>
#include <vector>

class QMouseEvent;

namespace ripplecast {

class TRichEditURL : public QTextBrowser {
  Q_OBJECT

 public:
  explicit TRichEditURL(QWidget* parent = nullptr);

  // Shows plain text (nothing in it is markup); the addresses in it become links.
  void set_text(const QString& plain);
  QString text() const { return toPlainText(); }

  // Start and length of every http/https address in plain text.
  static std::vector<std::pair<int, int>> find_urls(const QString& plain);

 Q_SIGNALS:
  void OnURLClick(QObject* sender, const QString& link_text);
  // A left click on the text that is not on a link.
  void OnTextClick(QObject* sender);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // Selects the link under a viewport point; false when there is none.
  bool select_link_at(const QPoint& viewport_pos);
};

}  // namespace ripplecast
