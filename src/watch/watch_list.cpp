#include "watch/watch_list.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "common/codepage.h"
#include "common/files.h"
#include "watch/case_fold.h"

namespace watch {

namespace {

// Blanks and full-width spaces at both ends, whichever comes first.
common::Text trim_word(const common::Text& line) {
  common::Text word = line;
  for (;;) {
    common::Text next = common::trim_spaces(common::trim_blanks(word));
    if (next == word) return word;
    word = std::move(next);
  }
}

common::Text lit(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

// What is compared, as UTF-16 that ICU searches.
icu::UnicodeString folded(const CaseFolder& folder, std::string_view cp932) {
  const std::u16string text = folder.fold(cp932);
  return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

struct Matcher::Impl {
  CaseFolder folder;
  std::vector<common::Text> words;
  std::vector<icu::UnicodeString> folded_words;
  icu::UnicodeString fold(std::string_view cp932) const { return folded(folder, cp932); }
};

std::vector<common::Text> clean_words(const std::vector<common::Text>& lines) {
  const CaseFolder folder;
  std::vector<common::Text> words;
  std::vector<icu::UnicodeString> seen;
  for (const common::Text& line : lines) {
    common::Text word = trim_word(line);
    if (word.empty()) continue;
    icu::UnicodeString folded_word = folded(folder, word);
    bool duplicate = false;
    for (const icu::UnicodeString& s : seen) duplicate = duplicate || s == folded_word;
    if (duplicate) continue;
    seen.push_back(std::move(folded_word));
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<common::Text> parse_watch_list(std::string_view bytes) {
  return clean_words(common::split_lines(bytes));
}

common::Text watch_list_text(const std::vector<common::Text>& words) {
  return common::join_lines(words);
}

std::vector<common::Text> load_watch_list(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return {};
  return parse_watch_list(common::read_file(file));
}

void save_watch_list(const std::filesystem::path& file, const std::vector<common::Text>& words) {
  common::write_file_atomic(file, watch_list_text(words));
}

Matcher::Matcher(const std::vector<common::Text>& words) : impl_(std::make_unique<Impl>()) {
  impl_->words = clean_words(words);
  for (const common::Text& w : impl_->words) impl_->folded_words.push_back(impl_->fold(w));
}

Matcher::~Matcher() = default;

bool Matcher::empty() const {
  return impl_->words.empty();
}

bool Matcher::same(std::string_view a, std::string_view b) const {
  return impl_->fold(a) == impl_->fold(b);
}

std::vector<Hit> Matcher::hits(const std::vector<Entry>& entries) const {
  std::vector<Hit> out;
  if (impl_->words.empty()) return out;
  std::vector<icu::UnicodeString> folded;
  folded.reserve(entries.size());
  for (const Entry& e : entries) folded.push_back(impl_->fold(e.text));
  for (std::size_t w = 0; w < impl_->words.size(); ++w) {
    const icu::UnicodeString& word = impl_->folded_words[w];
    std::size_t found = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (folded[i].indexOf(word) < 0) continue;
      if (found++ == 0) out.push_back({impl_->words[w], entries[i], 0});
    }
    if (found > 0) out.back().others = found - 1;
  }
  return out;
}

std::vector<Hit> Matcher::new_hits(const std::vector<Entry>& current,
                                   const std::vector<Entry>& previous) const {
  const std::vector<Hit> before = hits(previous);
  std::vector<Hit> out;
  for (Hit& hit : hits(current)) {
    bool was_there = false;
    for (const Hit& b : before) was_there = was_there || b.word == hit.word;
    if (!was_there) out.push_back(std::move(hit));
  }
  return out;
}

NotificationText notification_text(const common::Text& title, const std::vector<Hit>& hits) {
  NotificationText n{title, {}};
  const std::size_t shown = std::min(hits.size(), kMaxNotifiedWords);
  for (std::size_t i = 0; i < shown; ++i) {
    const Hit& hit = hits[i];
    common::Text line = hit.word + lit("：");
    if (!hit.entry.list.empty())
      line += hit.entry.list + lit("「") + hit.entry.text + lit("」");
    else
      line += hit.entry.text;
    common::Text detail;
    if (!hit.entry.score.empty()) detail = lit("スコア ") + hit.entry.score;
    if (!hit.entry.marker.empty()) detail += (detail.empty() ? "" : lit("、")) + hit.entry.marker;
    if (!detail.empty()) line += lit("（") + detail + lit("）");
    if (hit.others > 0) line += lit(" ほか") + std::to_string(hit.others) + lit("件");
    if (i > 0) n.body += "\n";
    n.body += line;
  }
  if (hits.size() > shown)
    n.body += "\n" + lit("ほか") + std::to_string(hits.size() - shown) + lit("語");
  return n;
}

}  // namespace watch
