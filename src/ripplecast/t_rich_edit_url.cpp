#include "ripplecast/t_rich_edit_url.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace ripplecast {

TRichEditURL::TRichEditURL(QWidget* parent) : QTextBrowser(parent) {
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setTextInteractionFlags(Qt::TextBrowserInteraction);
}

std::vector<std::pair<int, int>> TRichEditURL::find_urls(const QString& plain) {
  static const QRegularExpression kUrl(
      QStringLiteral("https?://[A-Za-z0-9\\-._~:/?#\\[\\]@!$&'()*+,;=%]+"),
      QRegularExpression::CaseInsensitiveOption);
  std::vector<std::pair<int, int>> out;
  auto it = kUrl.globalMatch(plain);
  while (it.hasNext()) {
    auto m = it.next();
    QString url = m.captured(0);
    // Punctuation that ends a sentence is not part of the address; nor is a closing
    // parenthesis that was opened before it.
    while (!url.isEmpty()) {
      QChar last = url.back();
      bool unbalanced = last == u')' && url.count(u')') > url.count(u'(');
      if (QStringLiteral(".,;:!?'").contains(last) || unbalanced)
        url.chop(1);
      else
        break;
    }
    int scheme = url.indexOf(QStringLiteral("://")) + 3;
    if (url.size() > scheme)
      out.emplace_back(static_cast<int>(m.capturedStart(0)), static_cast<int>(url.size()));
  }
  return out;
}

void TRichEditURL::set_text(const QString& plain) {
  if (plain.isEmpty()) {
    // A box emptied (every panel at the start of a search): the cursor is at the start once
    // the text is gone, and a box that is empty already stays as it is.
    if (document()->isEmpty()) return;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    return;
  }
  QString text = plain;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  QTextCursor cursor(document());
  // One change of the document, laid out once: the old text replaced in place, which costs far
  // less than clearing the box.
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.removeSelectedText();
  QTextCharFormat normal;
  int pos = 0;
  for (auto [start, length] : find_urls(text)) {
    cursor.insertText(text.mid(pos, start - pos), normal);
    QString url = text.mid(start, length);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(url);
    link.setForeground(QColor(0, 0, 255));
    link.setFontUnderline(true);
    cursor.insertText(url, link);
    pos = start + length;
  }
  cursor.insertText(text.mid(pos), normal);
  cursor.endEditBlock();
  moveCursor(QTextCursor::Start);
}

bool TRichEditURL::select_link_at(const QPoint& viewport_pos) {
  QPoint doc_pos =
      viewport_pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  int hit = document()->documentLayout()->hitTest(doc_pos, Qt::ExactHit);
  if (hit < 0) return false;
  QTextBlock block = document()->findBlock(hit);
  std::vector<QTextFragment> fragments;
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().isValid()) fragments.push_back(it.fragment());
  size_t i = 0;
  while (i < fragments.size() && !fragments[i].contains(hit)) ++i;
  if (i == fragments.size() || !fragments[i].charFormat().isAnchor()) return false;
  // Neighbouring fragments with the same link form one link.
  const QString href = fragments[i].charFormat().anchorHref();
  auto same_link = [&](size_t k) {
    return fragments[k].charFormat().isAnchor() && fragments[k].charFormat().anchorHref() == href;
  };
  size_t first = i, last = i;
  while (first > 0 && same_link(first - 1)) --first;
  while (last + 1 < fragments.size() && same_link(last + 1)) ++last;
  int start = fragments[first].position();
  int end = fragments[last].position() + fragments[last].length();
  QTextCursor c(document());
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  setTextCursor(c);
  return true;
}

void TRichEditURL::mousePressEvent(QMouseEvent* event) {
  QTextBrowser::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (!select_link_at(event->position().toPoint())) {
    Q_EMIT OnTextClick(this);
    return;
  }
  try {
    Q_EMIT OnURLClick(this, textCursor().selectedText());
  } catch (...) {
    // A failing handler must not take the text box down with it.
  }
}

}  // namespace ripplecast
