/*
 * Builds two fixed data sets and tells which of them a folder's files hold after a run.
 * make_data() returns the same content on every call, so verdict() needs no record of what was
 * saved: it rebuilds both sets, reads the file back and compares. The writing process and the
 * checking process therefore agree without passing data between them. kKey and kIv tie the sides
 * together, reaching the savers through deploy() and the decoding in verdict() directly.
 */
#pragma once
// The data files of both programs for the fault tests: an "old" set (on disk before a run) and
// a "new" set (what the run saves), written and read with the programs' own loaders and savers,
// and a verdict per file: the old content whole, the new content whole, or something else.
#include <QString>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/cipher.h"
#include "common/codepage.h"
#include "common/deploy.h"
#include "common/files.h"
#include "common/ini.h"
#include "gui/secret_store.h"
#include "heatlist/core/list_files.h"
#include "ripplecast/account_settings.h"
#include "ripplecast/keywords/keyword_list.h"

namespace faults {

namespace fs = std::filesystem;

inline const std::string kKey = "TestKey12345";
inline const std::string kIv("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

// Filled in by hand, with loaded set to true because no deploy.ini is read here.
inline common::DeploySettings deploy() {
  common::DeploySettings d;
  d.loaded = true;
  d.secret_text_key = kKey;
  d.secret_text_iv = kIv;
  return d;
}

inline const std::vector<std::string>& ripplecast_files() {
  static const std::vector<std::string> names{"config.ini", "APinit", "ATSinit", "kwd.lst"};
  return names;
}
inline const std::vector<std::string>& heatlist_files() {
  static const std::vector<std::string> names{"gt.dat", "01.dat", "02.dat", "03.dat", "04.dat",
                                              "05.dat", "06.dat", "07.dat", "08.dat"};
  return names;
}

struct Data {
  ripplecast::Account account;
  std::vector<ripplecast::KeywordRow> keywords;
  heatlist::HeatLists lists;
};

// `big`: the data file whose content is made large (over 500 KiB), for a disk that is full.
inline Data make_data(bool is_new, const std::string& big = {}) {
  const std::string tag = is_new ? "新" : "旧";
  // Texts are kept in code page 932. The leading tag makes each tagged text differ between the two
  // sets, so no list can match both.
  auto sj = [&](const std::string& utf8) { return common::utf8_to_cp932(tag + utf8); };
  Data d;
  d.account.id = is_new ? "new_user" : "old_user";
  d.account.password = sj("パスワード word");
  d.account.access_token = is_new ? "new-token-0123456789" : "old-token-0123456789";
  d.account.token_secret = is_new ? "NewSecret0123456789abcdef" : "OldSecret0123456789abcdef";
  d.account.dist_followed = is_new;
  d.account.mode = is_new ? 2 : 1;
  // 16000 rows of about 33 bytes come to some 530,000 bytes, well past the 256 KiB disk or 200 KiB
  // file limit that fault_writer sets up.
  const int keyword_rows = big == "kwd.lst" ? 16000 : 40;
  // Quotes and a comma sit inside the text, so rows compare equal only if saving and loading bring
  // those characters back. The second column runs from 1000 down to 1 and starts again: i = 999
  // gives 1, i = 1000 gives 1000.
  for (int i = 0; i < keyword_rows; ++i)
    d.keywords.push_back({sj("キーワード" + std::to_string(i) + " \"引用\",カンマ"),
                          std::to_string(1000 - i % 1000)});
  for (int i = 0; i < (big == "gt.dat" ? 12000 : 20); ++i)
    d.lists.hot_trends.push_back({sj("話題" + std::to_string(i)),
                                  sj("見出し, \"" + std::to_string(i)),
                                  "https://news.example.jp/" + std::to_string(i)});
  for (std::size_t n = 1; n <= heatlist::kRankingListCount; ++n) {
    // An empty folder leaves the bare file name, which is the form `big` is given in.
    const bool large = big == heatlist::list_file({}, n).string();
    for (int i = 0; i < (large ? 40000 : 15); ++i)
      d.lists.ranking[n - 1].push_back(sj("順位" + std::to_string(n) + "-" + std::to_string(i)));
  }
  return d;
}

// What the store does not take goes into ATSinit and APinit (no Secret Service in these tests).
inline gui::SecretsSaved save_ripplecast(const fs::path& folder, const Data& d,
                                         gui::SecretStore& store) {
  const common::DeploySettings settings = deploy();
  ripplecast::AccountSettings account(folder, settings, store);
  // Load complaints are collected only to be dropped; the account saved is the one in `d`, not the
  // one loaded.
  std::vector<std::string> ignored;
  account.load(ignored);
  account.secrets().read_now();
  gui::SecretsSaved saved = account.save(d.account);
  ripplecast::Save_List(folder / ripplecast::kKeywordListFile, d.keywords);
  return saved;
}

inline void save_heatlist(const fs::path& folder, const Data& d) {
  // The messages save_lists returns are not passed on, so a caller learns the outcome from
  // verdicts().
  heatlist::save_lists(folder, d.lists);
}

// The verdict on one data file: "old", "new", "missing", "unreadable" or "other".
inline std::string verdict(const fs::path& folder, const std::string& name) {
  // Both sets have the default sizes. A list enlarged through `big` and saved whole therefore
  // gives "other", not "new".
  const Data old_data = make_data(false), new_data = make_data(true);
  auto pick = [](bool old_match, bool new_match) {
    return old_match ? "old" : new_match ? "new" : "other";
  };
  const fs::path file = folder / name;
  std::error_code ec;
  // The link itself is examined, so a dangling symlink does not count as missing.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return "missing";
  try {
    if (name == "config.ini") {
      const common::IniFile ini = common::IniFile::load(file);
      // All fields must come from one set: a new ID beside an old MODE matches neither and gives
      // "other". So does a config.ini that holds an ATS entry.
      auto same = [&](const ripplecast::Account& a) {
        return ini.get_string("ENV", "ID") == a.id &&
               ini.get_string("ENV", "AT") == a.access_token &&
               ini.get_string("ENV", "HAIFUF") == (a.dist_followed ? "1" : "0") &&
               ini.get_string("ENV", "MODE") == std::to_string(a.mode) && !ini.get("ENV", "ATS");
      };
      return pick(same(old_data.account), same(new_data.account));
    }
    if (name == "APinit" || name == "ATSinit") {
      // Content that decodes to a different text gives "other"; a decoding that throws ends in
      // "unreadable".
      const common::Text plain = common::Decode(common::read_file(file), kKey, kIv);
      if (name == "APinit")
        return pick(plain == old_data.account.password, plain == new_data.account.password);
      return pick(plain == old_data.account.token_secret, plain == new_data.account.token_secret);
    }
    if (name == "kwd.lst") {
      std::vector<ripplecast::KeywordRow> rows;
      std::string error;
      if (ripplecast::Load_List(file, rows, error) != common::FileStatus::Loaded)
        return "unreadable";
      return pick(rows == old_data.keywords, rows == new_data.keywords);
    }
    if (name == "gt.dat") {
      std::vector<heatlist::HotTrendRow> rows;
      if (heatlist::load_hot_trends_file(file, rows) != heatlist::ListFileStatus::Loaded)
        return "unreadable";
      return pick(rows == old_data.lists.hot_trends, rows == new_data.lists.hot_trends);
    }
    // Any name not handled above is taken as a ranking file: "03.dat" gives n = 3 and ranking[2].
    // Pass only names from heatlist_files(), since n is used as an index without a range check.
    const std::size_t n = static_cast<std::size_t>(std::stoi(name.substr(0, 2)));
    std::vector<common::Text> lines;
    if (heatlist::load_ranking_file(file, lines) != heatlist::ListFileStatus::Loaded)
      return "unreadable";
    return pick(lines == old_data.lists.ranking[n - 1], lines == new_data.lists.ranking[n - 1]);
  } catch (const std::exception&) {
    return "unreadable";
  }
}

inline std::map<std::string, std::string> verdicts(const fs::path& folder,
                                                   const std::vector<std::string>& names) {
  // Keyed by file name, so results come out sorted by name, not in the order of `names`.
  std::map<std::string, std::string> out;
  for (const auto& n : names) out[n] = verdict(folder, n);
  return out;
}

// Names in the folder that are temporary files of an interrupted save.
inline std::vector<std::string> temporary_files(const fs::path& folder) {
  // The marker may stand anywhere in the name. The order is whatever the directory gives, and a
  // folder that cannot be opened throws.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp-") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

}  // namespace faults
