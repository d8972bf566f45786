#pragma once
// The watch list: words the user follows, one a line in watch.lst (code page 932, CR LF), and
// which of them a run's results hold that the results of the run before did not.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace watch {

inline constexpr const char* kWatchListFile = "watch.lst";

// Lines as words: blanks (bytes 0..32, full-width spaces) trimmed at both ends, empty lines
// dropped, a word that compares equal to an earlier one dropped.
std::vector<common::Text> clean_words(const std::vector<common::Text>& lines);
// The words of a watch.lst image (lines end at CR LF, CR or LF).
std::vector<common::Text> parse_watch_list(std::string_view bytes);
// One word a line, each followed by CR LF; nothing for no words.
common::Text watch_list_text(const std::vector<common::Text>& words);
// No words when the file does not exist; throws FileError when it exists but cannot be read.
std::vector<common::Text> load_watch_list(const std::filesystem::path& file);
// Replaces the file whole (write_file_atomic); throws FileError.
void save_watch_list(const std::filesystem::path& file, const std::vector<common::Text>& words);

// One entry of a run's results.
struct Entry {
  common::Text text;    // what is compared: a keyword of the tally, or an entry of a list
  common::Text list;    // the list's caption; empty for the keyword list
  common::Text score;   // the score as shown; empty where there is none
  common::Text marker;  // the change marker shown with it ("NEW", "↑2"); may be empty
};

struct Hit {
  common::Text word;
  Entry entry;             // the first entry holding the word
  std::size_t others = 0;  // how many further entries hold it
};

// Compares as the lists sort: code page 932 decoded, then Unicode case folding; a word is held
// by an entry whose folded text contains the folded word.
class Matcher {
 public:
  explicit Matcher(const std::vector<common::Text>& words);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  bool empty() const;
  // Whether the two texts are the same word once folded.
  bool same(std::string_view a, std::string_view b) const;
  // Every word some entry holds, in watch-list order.
  std::vector<Hit> hits(const std::vector<Entry>& entries) const;
  // The hits of `current` whose word no entry of `previous` holds.
  std::vector<Hit> new_hits(const std::vector<Entry>& current,
                            const std::vector<Entry>& previous) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// At most this many words are named in one notification; the rest are counted.
inline constexpr std::size_t kMaxNotifiedWords = 8;

struct NotificationText {
  common::Text summary;  // the program's title
  common::Text body;     // one line per word, LF between lines
};

// One notification for all the hits of a run.
NotificationText notification_text(const common::Text& title, const std::vector<Hit>& hits);

}  // namespace watch
