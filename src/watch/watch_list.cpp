#include "watch/watch_list.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_set>

#include "common/codepage.h"
#include "common/files.h"
#include "watch/case_fold.h"

namespace watch {

namespace {

// Blanks and full-width spaces at both ends, whichever comes first.
common::Text trim_word(const common::Text& line) {
  // Either trim can uncover characters that only the other removes, so both repeat until nothing
  // changes. With a tab, a full-width space and another tab before the word, the second tab goes
  // in the second round.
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

// Every word of a set found in a text in one pass over the text, whatever the number of words
// (Aho and Corasick's automaton over UTF-16 units; the words come from code page 932, so they
// hold no surrogates).
class WordAutomaton {
 public:
  explicit WordAutomaton(const std::vector<std::u16string>& words) {
    // The trie is built breadth first over the sorted words: a node stands for the range of
    // words sharing its prefix, and its edges are contiguous and sorted.
    std::vector<std::uint32_t> order(words.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return words[a] != words[b] ? words[a] < words[b] : a < b;
    });
    struct Pending {
      std::size_t lo, hi, depth;
      std::uint32_t node;
    };
    std::vector<Pending> queue{{0, order.size(), 0, 0}};
    std::vector<std::uint32_t> parent{0};
    std::vector<char16_t> label{u'\0'};
    nodes_.push_back({});
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const Pending p = queue[q];
      std::size_t i = p.lo;
      for (; i < p.hi && words[order[i]].size() == p.depth; ++i)
        if (p.depth > 0 && nodes_[p.node].word < 0) nodes_[p.node].word = std::int32_t(order[i]);
      nodes_[p.node].edges_begin = static_cast<std::uint32_t>(labels_.size());
      while (i < p.hi) {
        const char16_t c = words[order[i]][p.depth];
        std::size_t k = i;
        while (k < p.hi && words[order[k]][p.depth] == c) ++k;
        const auto child = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({});
        parent.push_back(p.node);
        label.push_back(c);
        labels_.push_back(c);
        children_.push_back(child);
        queue.push_back({i, k, p.depth + 1, child});
        i = k;
      }
      nodes_[p.node].edges_end = static_cast<std::uint32_t>(labels_.size());
    }
    // Failure links in breadth-first order: each node's is the longest proper suffix of its
    // prefix that is a node too; `out` chains the word ends among them.
    for (std::uint32_t v = 1; v < nodes_.size(); ++v) {
      std::uint32_t f = nodes_[parent[v]].fail;
      std::int32_t g = -1;
      if (parent[v] != 0) {
        for (;;) {
          g = child(f, label[v]);
          if (g >= 0 || f == 0) break;
          f = nodes_[f].fail;
        }
      }
      const std::uint32_t fail = g >= 0 ? std::uint32_t(g) : 0;
      nodes_[v].fail = fail;
      nodes_[v].out = nodes_[fail].word >= 0 ? std::int32_t(fail) : nodes_[fail].out;
    }
  }

  // Calls found(word index) for every occurrence of a word in the text.
  template <typename Found>
  void scan(std::u16string_view text, Found&& found) const {
    std::uint32_t state = 0;
    for (const char16_t c : text) {
      for (;;) {
        const std::int32_t g = child(state, c);
        if (g >= 0) {
          state = std::uint32_t(g);
          break;
        }
        if (state == 0) break;
        state = nodes_[state].fail;
      }
      if (nodes_[state].word >= 0) found(std::size_t(nodes_[state].word));
      for (std::int32_t o = nodes_[state].out; o >= 0; o = nodes_[std::size_t(o)].out)
        found(std::size_t(nodes_[std::size_t(o)].word));
    }
  }

 private:
  struct Node {
    std::uint32_t edges_begin = 0;
    std::uint32_t edges_end = 0;
    std::uint32_t fail = 0;
    std::int32_t out = -1;   // the nearest node on the failure chain where a word ends
    std::int32_t word = -1;  // the word that ends here
  };

  std::int32_t child(std::uint32_t node, char16_t c) const {
    const auto first = labels_.begin() + nodes_[node].edges_begin;
    const auto last = labels_.begin() + nodes_[node].edges_end;
    const auto it = std::lower_bound(first, last, c);
    if (it == last || *it != c) return -1;
    return std::int32_t(children_[std::size_t(it - labels_.begin())]);
  }

  std::vector<Node> nodes_;
  std::vector<char16_t> labels_;         // the edges' characters, per node sorted
  std::vector<std::uint32_t> children_;  // the edges' targets
};

// The words of `lines` as clean_words keeps them, with their folded forms.
void clean_into(const CaseFolder& folder, const std::vector<common::Text>& lines,
                std::vector<common::Text>& words, std::vector<std::u16string>* folded_words) {
  std::unordered_set<std::u16string> seen;
  seen.reserve(lines.size());
  for (const common::Text& line : lines) {
    common::Text word = trim_word(line);
    if (word.empty()) continue;
    bool whole = true;
    std::u16string folded = folder.fold(word, &whole);
    // Bytes the code page has no character for are told apart by the bytes themselves, as all
    // of them decode to the one substitute.
    std::u16string key = whole ? folded : u"\uFFFF" + std::u16string(word.begin(), word.end());
    if (!seen.insert(std::move(key)).second) continue;
    if (folded_words) folded_words->push_back(std::move(folded));
    words.push_back(std::move(word));
  }
}

}  // namespace

struct Matcher::Impl {
  CaseFolder folder;
  std::vector<common::Text> words;
  std::unique_ptr<WordAutomaton> automaton;
  std::u16string fold(std::string_view cp932) const { return folder.fold(cp932); }

  // For each word, the first entry holding it (or -1) and how many further entries do.
  void scan(const std::vector<Entry>& entries, std::vector<std::int64_t>& first,
            std::vector<std::size_t>* others) const {
    first.assign(words.size(), -1);
    if (others) others->assign(words.size(), 0);
    std::vector<std::int64_t> last(words.size(), -1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto entry = static_cast<std::int64_t>(i);
      automaton->scan(fold(entries[i].text), [&](std::size_t w) {
        if (last[w] == entry) return;
        last[w] = entry;
        if (first[w] < 0)
          first[w] = entry;
        else if (others)
          ++(*others)[w];
      });
    }
  }
};

std::vector<common::Text> clean_words(const std::vector<common::Text>& lines) {
  const CaseFolder folder;
  std::vector<common::Text> words;
  clean_into(folder, lines, words, nullptr);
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
  // exists also returns false when the check itself fails, but then ec is set. That case goes on
  // to read_file, so that an error is not taken for an empty list.
  if (!std::filesystem::exists(file, ec) && !ec) return {};
  return parse_watch_list(common::read_file(file));
}

void save_watch_list(const std::filesystem::path& file, const std::vector<common::Text>& words) {
  common::write_file_atomic(file, watch_list_text(words));
}

Matcher::Matcher(const std::vector<common::Text>& words) : impl_(std::make_unique<Impl>()) {
  std::vector<std::u16string> folded;
  clean_into(impl_->folder, words, impl_->words, &folded);
  impl_->automaton = std::make_unique<WordAutomaton>(folded);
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
  std::vector<std::int64_t> first;
  std::vector<std::size_t> others;
  impl_->scan(entries, first, &others);
  for (std::size_t w = 0; w < impl_->words.size(); ++w)
    if (first[w] >= 0)
      out.push_back({impl_->words[w], entries[static_cast<std::size_t>(first[w])], others[w]});
  return out;
}

std::vector<Hit> Matcher::new_hits(const std::vector<Entry>& current,
                                   const std::vector<Entry>& previous) const {
  std::vector<Hit> out;
  if (impl_->words.empty()) return out;
  std::vector<std::int64_t> before, first;
  std::vector<std::size_t> others;
  impl_->scan(previous, before, nullptr);
  impl_->scan(current, first, &others);
  for (std::size_t w = 0; w < impl_->words.size(); ++w)
    if (first[w] >= 0 && before[w] < 0)
      out.push_back({impl_->words[w], current[static_cast<std::size_t>(first[w])], others[w]});
  return out;
}

NotificationText notification_text(const common::Text& title, const std::vector<Hit>& hits) {
  NotificationText n{title, {}};
  const std::size_t shown = std::min(hits.size(), kMaxNotifiedWords);
  for (std::size_t i = 0; i < shown; ++i) {
    const Hit& hit = hits[i];
    // A full line reads 語：一覧「項目」（スコア 12、NEW） ほか2件; parts without a value are left out together
    // with their brackets.
    common::Text line = hit.word + lit("：");
    if (!hit.entry.list.empty())
      line += hit.entry.list + lit("「") + hit.entry.text + lit("」");
    else
      line += hit.entry.text;
    common::Text detail;
    if (!hit.entry.score.empty()) detail = lit("スコア ") + hit.entry.score;
    // The separator is needed only when a score stands before the marker.
    if (!hit.entry.marker.empty()) detail += (detail.empty() ? "" : lit("、")) + hit.entry.marker;
    if (!detail.empty()) line += lit("（") + detail + lit("）");
    if (hit.others > 0) line += lit(" ほか") + std::to_string(hit.others) + lit("件");
    if (i > 0) n.body += "\n";
    n.body += line;
  }
  // With 11 hits, 8 lines are followed by ほか3語. This counts words, while the number at the end of
  // a line counts entries.
  if (hits.size() > shown)
    n.body += "\n" + lit("ほか") + std::to_string(hits.size() - shown) + lit("語");
  return n;
}

}  // namespace watch
