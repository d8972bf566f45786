#include "ripplecast/tweet_counter.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

#include "gui/qtext.h"
#include "ripplecast/twitter/tweet_length.h"

namespace ripplecast {

namespace {

// Position in the box of the character numbered `n` from 0. The text goes to code page 932
// one character per code point, so characters are counted as code points here.
int position_of(const QString& text, int n) {
  // A surrogate pair takes two QString units but counts once: with an emoji between "a" and "b", n
  // = 2 gives position 3. An n past the end stops at the text's size.
  int pos = 0;
  for (int i = 0; i < n && pos < text.size(); ++i)
    pos += (text.at(pos).isHighSurrogate() && pos + 1 < text.size() &&
            text.at(pos + 1).isLowSurrogate())
               ? 2
               : 1;
  return pos;
}

}  // namespace

TweetCounter::TweetCounter(QPlainTextEdit* box, QLabel* label)
    : QObject(box), box_(box), label_(label), normal_(label->palette()) {
  connect(box_, &QPlainTextEdit::textChanged, this, &TweetCounter::refresh);
  refresh();
}

QString TweetCounter::caption(int left) {
  return QStringLiteral("残り %1 文字").arg(left);
}

void TweetCounter::refresh() {
  const QString text = box_->toPlainText();
  const TweetLength n = tweet_length(gui::from_q(text));
  left_ = n.left;
  label_->setText(caption(n.left));
  // What assistive technology reads is the count itself, not a fixed name of the label.
  label_->setAccessibleName(caption(n.left));
  QPalette palette = normal_;
  if (n.left < 0) palette.setColor(QPalette::WindowText, Qt::red);
  label_->setPalette(palette);

  QList<QTextEdit::ExtraSelection> marks;
  if (n.cut_from >= 0) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(box_->document());
    mark.cursor.setPosition(position_of(text, n.cut_from));
    mark.cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(255, 190, 190));
    mark.format.setForeground(QColor(160, 0, 0));
    marks.append(mark);
  }
  box_->setExtraSelections(marks);
}

}  // namespace ripplecast
