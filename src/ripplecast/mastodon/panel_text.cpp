/*
 * Composes the text of a panel from a status, with the warning kept apart from the body. The
 * content and any quoted status go through html_to_text and are cut together, then the media lines
 * are added. Callers choose between folded_text and full_text for the same PanelText.
 */
#include "ripplecast/mastodon/panel_text.h"

#include "ripplecast/mastodon/html_text.h"

namespace ripplecast::mastodon {

namespace {

constexpr size_t kMaxWarningCharacters = 500;
constexpr size_t kMaxDescriptionCharacters = 200;
constexpr size_t kMaxMedia = 20;
constexpr size_t kMaxAddressBytes = 2048;

std::string medium_label(const std::string& type) {
  if (type == "image") return "[画像]";
  if (type == "gifv") return "[GIF]";
  if (type == "video") return "[動画]";
  if (type == "audio") return "[音声]";
  return "[添付]";
}

// Blanks of every kind, line breaks included, as single spaces: a one-line text.
std::string one_line(const std::string& s) {
  std::string out;
  // Set by a blank and written out before the next visible byte, so leading and trailing blanks
  // disappear.
  bool space = false;
  for (char c : s) {
    if (static_cast<unsigned char>(c) <= 0x20) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

bool web_address(const std::string& url) {
  // An address longer than any a browser takes is no link to show.
  if (url.size() > kMaxAddressBytes) return false;
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string cut_text(std::string text, size_t max, const std::string& note) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes are not counted, so a cut falls on the first byte of a character. With
    // max 2, "aあb" is cut at byte 4 and keeps "aあ"; a text of exactly max characters returns
    // unchanged.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == max) {
      text.resize(i);
      return text + note;
    }
  }
  return text;
}

PanelText panel_text(const StatusEntity& s) {
  PanelText out;
  out.warning = cut_text(one_line(s.spoiler_text), kMaxWarningCharacters, "…");
  // The inline "RE:" paragraph goes only when the quote itself is added below; otherwise it is the
  // reader's one hint of a quote.
  std::string body = html_to_text(s.content, {.drop_quote_inline = s.quotes_shown_status});
  if (s.quotes_shown_status) {
    body += "\n\n[引用] @" + one_line(s.quoted_acct) + ": " + html_to_text(s.quoted_content);
  }
  // Cut before the media are added, so that a long text does not push their links out.
  body = cut_text(std::move(body), kMaxShownCharacters);
  size_t shown = 0;
  for (const MediaEntity& m : s.media) {
    if (!web_address(m.url)) continue;
    // Counts only media whose address is shown. The 21st such one becomes "…" and ends the list.
    if (shown++ == kMaxMedia) {
      body += "\n…";
      break;
    }
    body += "\n" + medium_label(m.type) + " " + m.url;
    const std::string description = one_line(m.description);
    if (!description.empty())
      body += "（" + cut_text(description, kMaxDescriptionCharacters, "…") + "）";
  }
  // A text that begins with a line break (only media) starts with the media.
  while (!body.empty() && body.front() == '\n') body.erase(0, 1);
  out.body = std::move(body);
  return out;
}

std::string folded_text(const PanelText& t) {
  return "[注意] " + t.warning + "\n（クリックすると本文を表示します）";
}

std::string full_text(const PanelText& t) {
  if (t.warning.empty()) return t.body;
  return "[注意] " + t.warning + "\n\n" + t.body;
}

}  // namespace ripplecast::mastodon
