// Maker services logic without Qt: the update list, the affiliate links, the companion
// hand-over (the companion played through the wait's steps) and the browser-mode choice.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <vector>

#include <unistd.h>

#include "common/browser_mode.h"
#include "common/files.h"
#include "common/maker.h"

namespace fs = std::filesystem;
using namespace common;

// Checks the maker functions against tables of inputs and results, then plays the companion
// hand-over in a temporary folder. The tables use EXPECT checks, so one failing row does not hide
// the rest. The hand-over tests join two helpers: a fixture that makes the folder and its marker
// files, and a wait that counts steps and calls back on each one. A test prepares the files and
// the callback first, then calls companion_hand_over, and last looks at the result, the step count
// and the files left behind.
TEST(UpdateList, FirstLineIsTheVersionNumber) {
  struct Case {
    const char* list;
    long version;
  };
  // Either CR or LF ends the first line, so "408\r409" gives 408 and "\r\n408" gives 0. Blanks
  // around the number and a single sign are accepted; other text in the line, or a number too
  // large, makes the whole result 0.
  const Case cases[] = {
      {"407", 407},
      {"408\r\n<html>", 408},
      {"408\n409", 408},
      {"408\r409", 408},
      {" 408 \t", 408},
      {"+408", 408},
      {"-1", -1},
      {"4.08", 0},
      {"408abc", 0},
      {"abc", 0},
      {"", 0},
      {"\r\n408", 0},
      {"0x198", 0},
      {"+-408", 0},
      {"99999999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(published_version(c.list), c.version) << c.list;
}

TEST(UpdateList, OnlyANewerNumberOffersAnUpdate) {
  struct Case {
    const char* list;
    int own;
    bool offered;
  };
  // An equal number offers nothing. The pairs 407/408 and 100/101 pin the two version constants
  // exactly, so raising a constant means moving its rows too.
  const Case cases[] = {
      {"407", kRipplecastVersion, false},  {"408", kRipplecastVersion, true},
      {"4.08", kRipplecastVersion, false}, {"406", kRipplecastVersion, false},
      {"100", kHeatlistVersion, false},    {"101", kHeatlistVersion, true},
      {"", kHeatlistVersion, false},
  };
  for (const Case& c : cases) EXPECT_EQ(offers_update(c.list, c.own), c.offered) << c.list;
}

TEST(MakerAddresses, AppendFixedPaths) {
  EXPECT_EQ(usage_log_url("http://m.example"), "http://m.example/hozon/uselog.php");
  EXPECT_EQ(update_list_url("http://m.example"), "http://m.example/up/uplist.html");
  EXPECT_EQ(update_folder_url("http://m.example"), "http://m.example/up/");
}

TEST(AffiliateLink, ByNetwork) {
  const AffiliateSettings s{"infotop.test:81", "infocart.test", "RC407", "7001"};
  struct Case {
    int type;
    const char* id;
    const char* link;
  };
  // Type 1 puts the id in the query and type 2 in the path. The id goes in unescaped, and an empty
  // one still gives a link; an unknown type gives an empty string.
  const Case cases[] = {
      {1, "A", "http://infotop.test:81/click.php?aid=A&iid=RC407"},
      {2, "A", "http://infocart.test/t/7001/A/"},
      {1, "a&b c", "http://infotop.test:81/click.php?aid=a&b c&iid=RC407"},  // unchanged
      {2, "", "http://infocart.test/t/7001//"},
      {0, "A", ""},
      {3, "A", ""},
      {-1, "A", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(affiliate_link(c.type, c.id, s), c.link) << c.type;
  // A network without a configured host opens nothing.
  EXPECT_EQ(affiliate_link(1, "A", {"", "infocart.test", "RC407", "7001"}), "");
  EXPECT_EQ(affiliate_link(2, "A", {"infotop.test", "", "RC407", "7001"}), "");
}

TEST(AffiliateLink, SettingsComeFromTheDeployment) {
  DeploySettings d;
  // Hosts are found by these names, while the item ids are fields of their own; the links below
  // show that each id stays with its own host.
  d.hosts = {{"infotop", "127.0.0.1:1000"}, {"infocart", "127.0.0.1:2000"}};
  d.infotop_item_id = "HL100";
  d.infocart_item_id = "7002";
  const AffiliateSettings s = affiliate_settings(d);
  EXPECT_EQ(s.infotop_host, "127.0.0.1:1000");
  EXPECT_EQ(s.infocart_host, "127.0.0.1:2000");
  EXPECT_EQ(affiliate_link(1, "X", s), "http://127.0.0.1:1000/click.php?aid=X&iid=HL100");
  EXPECT_EQ(affiliate_link(2, "X", s), "http://127.0.0.1:2000/t/7002/X/");
}

TEST(BrowserMode, ChosenByMajorVersion) {
  struct Case {
    const char* version;
    uint32_t emulation, compatible;
  };
  // The number before the first dot decides, so "9.11.9600" counts as 9. Without a dot even "11"
  // falls back to 8000.
  const Case cases[] = {
      {"11.0.9600.16428", 11000, 110000},
      {"10.0.9200", 10000, 100000},
      {"9.11.9600", 8000, 80000},
      {"", 8000, 80000},
      {"11", 8000, 80000},
      {"12.0", 11000, 110000},
      {"0.1", 8000, 80000},
      {" 10 .0", 10000, 100000},
      {"-1.0", 11000, 110000},
      {"abc.1", 8000, 80000},
      {".5", 8000, 80000},
      {"8.00.6001", 8000, 80000},
  };
  for (const Case& c : cases) {
    const BrowserMode m = heatlist_browser_mode(c.version);
    EXPECT_EQ(m.emulation, c.emulation) << c.version;
    EXPECT_EQ(m.document_compatible_mode, std::optional<uint32_t>(c.compatible)) << c.version;
  }
  EXPECT_EQ(ripplecast_browser_mode(), (BrowserMode{8000, std::nullopt}));
  // No registry here: the installed version reads empty, and writing does nothing.
  EXPECT_EQ(heatlist_installed_browser_mode(), (BrowserMode{8000, 80000}));
  write_browser_mode("Heatlist.exe", heatlist_installed_browser_mode());
}

// A wait played on its own count of steps, one millisecond each, so no clock is read; `on_step`
// plays what happens meanwhile (the companion, the close box). The window's real wait is
// gui::pump_until.
struct PlayedWait {
  std::function<void(int step)> on_step;
  // Runs on across all waits of one object. A 20 ms wait that meets its deadline takes 21 steps,
  // so the next wait begins with step 22.
  int steps = 0;
  std::vector<std::chrono::milliseconds> limits;  // asked for, in order

  Wait wait() {
    // The returned wait captures this object by pointer, so the PlayedWait must outlive it.
    return [this](const std::function<bool()>& condition, std::chrono::milliseconds limit,
                  std::stop_token stop) {
      limits.push_back(limit);
      // An empty condition never holds, which makes the wait a plain pause.
      const auto holds = [&] { return condition && condition(); };
      if (holds()) return WaitEnd::Condition;
      for (std::chrono::milliseconds waited{0};;) {
        ++steps;
        waited += std::chrono::milliseconds(1);
        if (on_step) on_step(steps);
        // Checked after on_step and before the stop request, so an answer is seen in the step that
        // brings it and wins over a close in that same step.
        if (holds()) return WaitEnd::Condition;
        if (stop.stop_requested()) return WaitEnd::Stopped;
        if (waited > limit) return WaitEnd::Deadline;
      }
    };
  }
};

class HandOver : public ::testing::Test {
 protected:
  // Process id and test name keep parallel tests apart; the removal clears what an earlier process
  // with the same id may have left.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rh-handover-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path run() const { return dir_ / "friend.run"; }
  fs::path kill() const { return dir_ / "friend.kill"; }
  void companion_running() const { write_file_atomic(run(), ""); }
  fs::path dir_;
  static constexpr HandOverTimings kShort{std::chrono::milliseconds(20),
                                          std::chrono::milliseconds(150)};
};

TEST_F(HandOver, NothingWithoutACompanion) {
  PlayedWait played;
  EXPECT_EQ(companion_hand_over(dir_, played.wait(), {}, kShort), HandOverResult::NoCompanion);
  EXPECT_EQ(played.steps, 0);
  EXPECT_FALSE(fs::exists(kill()));
}

TEST_F(HandOver, CompanionThatAnswers) {
  companion_running();
  std::string asked;
  PlayedWait played;
  // The companion reads the request and removes it some steps after the settle pause.
  played.on_step = [&](int step) {
    // The settle pause uses steps 1 to 21, so step 40 is the 19th of the second wait, when the
    // request must already be in place.
    if (step == 40) {
      asked = read_file(kill());
      fs::remove(kill());
    }
  };
  EXPECT_EQ(companion_hand_over(dir_, played.wait(), {},
                                {std::chrono::milliseconds(20), std::chrono::seconds(10)}),
            HandOverResult::CompanionEnded);
  // The settle pause in full, then the wait for the answer within the bound.
  EXPECT_EQ(played.limits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(20),
                                                                   std::chrono::seconds(10)}));
  EXPECT_EQ(played.steps, 40);
  EXPECT_EQ(asked, "kill\r\n");
  // The played companion removes just the request, so it is the hand-over that clears friend.run.
  EXPECT_FALSE(fs::exists(run()));
  EXPECT_FALSE(fs::exists(kill()));
}

TEST_F(HandOver, CompanionThatNeverAnswersMeetsTheBound) {
  companion_running();
  write_file_atomic(kill(), "old request, replaced");
  PlayedWait played;
  EXPECT_EQ(companion_hand_over(dir_, played.wait(), {}, kShort), HandOverResult::BoundExpired);
  EXPECT_EQ(played.limits, (std::vector<std::chrono::milliseconds>{kShort.settle, kShort.bound}));
  // The two waits take 21 and 151 steps, 172 in all, against 170 milliseconds asked for.
  EXPECT_GT(played.steps, (kShort.settle + kShort.bound).count());
  EXPECT_EQ(read_file(kill()), "kill\r\n");
  EXPECT_FALSE(fs::exists(run()));
}

TEST_F(HandOver, ClosingWindowEndsTheWait) {
  struct Case {
    const char* name;
    int close_after_steps;
  };
  // Step 3 falls in the settle pause and step 60 in the wait after it; the 30-second bound is too
  // far off to end either.
  const Case cases[] = {{"during the settle pause", 3}, {"while waiting for the answer", 60}};
  for (const Case& c : cases) {
    companion_running();
    std::stop_source closing;
    PlayedWait played;
    played.on_step = [&](int step) {
      if (step == c.close_after_steps) closing.request_stop();
    };
    const auto result =
        companion_hand_over(dir_, played.wait(), closing.get_token(),
                            {std::chrono::milliseconds(20), std::chrono::seconds(30)});
    EXPECT_EQ(result, HandOverResult::Aborted) << c.name;
    EXPECT_EQ(played.steps, c.close_after_steps) << c.name;
    // Unlike an answer or an expired bound, an abort leaves friend.run in place.
    EXPECT_TRUE(fs::exists(run())) << c.name;
  }
}
