#pragma once
// The live counter under the tweet box: "残り N 文字" in a label, red with a negative number
// once the post would drop text, and the part past 140 characters highlighted in the box. The
// box's text is never changed.
#include <QObject>
#include <QPalette>
#include <QString>
#include <functional>

class QLabel;
class QPlainTextEdit;

namespace ripplecast {

class TweetCounter : public QObject {
  Q_OBJECT
 public:
  // Follows every change of the box from now on; owned by the box.
  TweetCounter(QPlainTextEdit* box, QLabel* label);

  // "残り N 文字".
  static QString caption(int left);
  // The characters left for the box's text now.
  int left() const { return left_; }
  void refresh();
  // Counts with another rule from now on (a Mastodon server's): the characters left for a text,
  // negative when it is too long, which is then refused rather than cut, so nothing is marked in
  // the box. An empty rule brings the 140-character count back.
  using LeftOf = std::function<int(const QString&)>;
  void set_rule(LeftOf left_of);

 private:
  QPlainTextEdit* box_;
  QLabel* label_;
  QPalette normal_;
  LeftOf left_of_;
  int left_ = 0;
};

}  // namespace ripplecast
