#pragma once
// What a tweet panel shows of a Mastodon status (UTF-8): the content as text, the status it
// quotes, its media as links, and its content warning, behind which the rest is folded.
#include <string>

#include "ripplecast/mastodon/entities.h"

namespace ripplecast::mastodon {

// A status's text is cut after this many characters (a server may send far more than its own
// limit): a panel holds a few lines, and a hundred panels of a megabyte each would not answer.
inline constexpr size_t kMaxShownCharacters = 5000;

struct PanelText {
  std::string warning;  // the content warning; empty for none
  std::string body;     // the text, then "[引用] @acct: ...", then one line per medium
};

PanelText panel_text(const StatusEntity& status);
// What the panel shows first of a status with a content warning.
std::string folded_text(const PanelText& text);
// What it shows once opened (and of a status without a warning).
std::string full_text(const PanelText& text);

inline constexpr const char* kCutNote = "\n…（長いため, 以降を省略しました）";
// The first `max` characters (code points) of a UTF-8 text, `note` after them when it was cut.
std::string cut_text(std::string text, size_t max, const std::string& note = kCutNote);

}  // namespace ripplecast::mastodon
