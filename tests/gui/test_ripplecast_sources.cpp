// "取得元の設定" in the real window against the stand-ins: a user's whole way from an OPML file
// of another reader to an extraction of the user's own sources and back to OPML, across a
// restart; bad sources.ini files kept byte for byte; nothing written without a change; the
// dialog by keyboard alone; "テスト".
#include <sys/stat.h>
#include <unistd.h>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "common/clock.h"
#include "common/data_file.h"
#include "gui/app_setup.h"
#include "report/source_report.h"
#include "ripplecast/history/history_store.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/sources_file.h"
#include "ripplecast/tfrm_source_edit.h"
#include "ripplecast/tfrm_sources.h"
#include "ripplecast_env.h"

using namespace rctest;
using ripplecast::KeywordSource;
using ripplecast::SourceKind;
using ripplecast::TfrmSourceEdit;
using ripplecast::TfrmSources;

namespace {

// Runs `fn` on the first visible window of type T (a modal dialog), once, from the event loop
// the dialog's exec runs.
template <typename T>
class WhenShown : public QObject {
 public:
  explicit WhenShown(std::function<void(T*)> fn) : fn_(std::move(fn)) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<T*>(top);
        if (!d || !d->isVisible() || ran_) continue;
        ran_ = true;
        timer_.stop();
        fn_(d);
        return;
      }
    });
    timer_.start();
  }
  bool ran() const { return ran_; }

 private:
  std::function<void(T*)> fn_;
  QTimer timer_;
  bool ran_ = false;
};

QPushButton* button(const QObject* w, const char* name) {
  return testsupport::control<QPushButton>(w, name);
}
QPushButton* ok_of(const QObject* w) {
  return testsupport::control<QDialogButtonBox>(w, "buttonBox")->button(QDialogButtonBox::Ok);
}
QPushButton* cancel_of(const QObject* w) {
  return testsupport::control<QDialogButtonBox>(w, "buttonBox")->button(QDialogButtonBox::Cancel);
}

QStringList column(const QTableWidget* t, int c) {
  QStringList out;
  for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : "");
  return out;
}

std::string userfeeds(const std::string& path) {
  return Services::get().base("userfeeds") + path;
}

// The OPML file of another reader, pointing at the stand-ins.
fs::path other_reader_opml(const fs::path& folder) {
  std::string text =
      common::read_file(fs::path(Services::get().fixtures()) / "sources" / "other_reader.opml");
  const std::string base = Services::get().base("userfeeds");
  for (std::size_t at; (at = text.find("@USERFEEDS@")) != std::string::npos;)
    text.replace(at, 11, base);
  const fs::path out = folder / "subscriptions.opml";
  put(out, text);
  return out;
}

QString path_q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// An Env whose window's warm-ups go to a page of these tests' own.
struct SourcesEnv : Env {
  SourcesEnv() : Env(true, Env::Store::Memory) { use_service("login", "login_sources_window"); }
};

}  // namespace

class RipplecastSources : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { gui::setup_application(u(ripplecast::kBuiltInTitle)); }

  // From the window alone: import another reader's OPML file, switch the built-in twenty off,
  // add a Mastodon server by its address, extract, see it in the report and the history, export
  // the list, and find it all after a restart.
  void a_users_way_through_the_window() {
    SourcesEnv env;
    const fs::path opml = other_reader_opml(env.folder);
    const fs::path exported = env.folder / "exported.opml";
    auto w = env.open();
    w->show();
    QCOMPARE(ui(w).bSources()->text(), u("取得元の設定"));

    env.dialogs.open_answers = {path_q(opml)};
    bool added = false;
    WhenShown<TfrmSources> settings([&](TfrmSources* d) {
      QCOMPARE(d->windowTitle(), u("取得元の設定"));
      QTableWidget* t = d->table();
      QCOMPARE(t->rowCount(), 20);
      QCOMPARE(t->item(0, 1)->text(),
               QString::fromStdString(ripplecast::feed_source_name(ripplecast::feed_table()[0])));
      // A built-in source's address is shown, and cannot be changed.
      QVERIFY(t->item(0, 3)->text().startsWith("http://127.0.0.1:"));
      t->setCurrentCell(0, 1);
      QVERIFY(!button(d, "bSourceEdit")->isEnabled());
      QVERIFY(!button(d, "bSourceRemove")->isEnabled());

      click(button(d, "bOpmlImport"));
      QCOMPARE(env.dialogs.messages().size(), 1);
      const QString told = env.dialogs.messages().back();
      QVERIFY2(told.contains(u("4 件の取得元を追加しました")), qPrintable(told));
      QVERIFY2(told.contains(u("すでにある 1 件")), qPrintable(told));
      QVERIFY2(told.contains(u("http・https のアドレスではない 1 件")), qPrintable(told));
      QCOMPARE(t->rowCount(), 24);
      QCOMPARE(t->item(20, 1)->text(), u("話題のことば"));
      QCOMPARE(t->item(21, 1)->text(), u("きょうの注目語"));  // from a nested folder
      QCOMPARE(t->item(22, 1)->text(), u("題だけ"));
      QCOMPARE(t->item(23, 1)->text(), u("😀 絵文字の名前 𠮷"));

      click(button(d, "bBuiltinOff"));
      for (int r = 0; r < 20; ++r) QCOMPARE(t->item(r, 0)->checkState(), Qt::Unchecked);

      // The Mastodon server by its address alone: kind and name read from a first fetch.
      WhenShown<TfrmSourceEdit> edit([&](TfrmSourceEdit* e) {
        QCOMPARE(e->windowTitle(), u("取得元の追加"));
        auto* address = testsupport::control<QLineEdit>(e, "eSourceAddress");
        QCOMPARE(e->focusWidget(), static_cast<QWidget*>(address));
        address->setText(QString::fromStdString(Services::get().base("mastodon")));
        click(button(e, "bSourceRead"));
        QCOMPARE(testsupport::control<QComboBox>(e, "cbSourceKind")->currentText(),
                 u("Mastodonトレンド"));
        QCOMPARE(testsupport::control<QLineEdit>(e, "eSourceName")->text(),
                 QString::fromStdString(Services::get().host("mastodon") + " のトレンド"));
        const QString preview =
            testsupport::control<QPlainTextEdit>(e, "memSourcePreview")->toPlainText();
        QVERIFY2(preview.contains(u("項目: 20 件")), qPrintable(preview));
        testsupport::control<QLineEdit>(e, "eSourceName")->setText(u("マストドン"));
        click(ok_of(e));
        added = true;
      });
      click(button(d, "bSourceAdd"));
      QVERIFY(edit.ran());
      QCOMPARE(t->rowCount(), 25);
      QCOMPARE(t->item(24, 2)->text(), u("Mastodonトレンド"));
      // Moved above the feeds of the import, and the duplicate RSS feed switched off.
      for (int i = 0; i < 4; ++i) click(button(d, "bSourceUp"));
      QCOMPARE(t->item(20, 1)->text(), u("マストドン"));
      QCOMPARE(t->currentRow(), 20);
      // The built-in sources stay first.
      QVERIFY(!button(d, "bSourceUp")->isEnabled());
      t->item(24, 0)->setCheckState(Qt::Unchecked);
      click(ok_of(d));
    });
    click(ui(w).bSources());
    QVERIFY(settings.ran());
    QVERIFY(added);

    const ripplecast::SourcesFile saved =
        ripplecast::read_sources_file(env.folder / ripplecast::kSourcesFile);
    QCOMPARE(saved.status, common::FileStatus::Loaded);
    QCOMPARE(saved.list, w->sources());
    QCOMPARE(ripplecast::enabled_sources(saved.list).size(), size_t(4));

    // The extraction reads the four sources switched on, in the list's order.
    const size_t mark = Services::get().mark();
    click(ui(w).bGetAll());
    const QStringList keywords = column(ui(w).LvItiran(), 0);
    QCOMPARE(keywords.value(0), u("台風"));
    QCOMPARE(column(ui(w).LvItiran(), 1).value(0), u("4"));
    QVERIFY(keywords.contains(u("FediTips")));
    QVERIFY(keywords.contains(u("初詣 の人出")));
    // The second copy of the RSS feed is switched off and not read.
    QCOMPARE(column(ui(w).LvItiran(), 1).value(keywords.indexOf(u("乾燥"))), u("1"));
    std::vector<std::string> asked;
    for (const auto& r : Services::get().requests_since(mark))
      if (r.at("service") != "login_sources_window" &&
          r.at("headers").value("cookie", "").rfind("B=login_sources_window.", 0) == 0)
        asked.push_back(r.at("service").get<std::string>() + " " + r.at("path").get<std::string>());
    // Downloaded side by side: each asked for once, in no set order.
    std::sort(asked.begin(), asked.end());
    QCOMPARE(asked, (std::vector<std::string>{"mastodon /api/v1/trends/tags", "userfeeds /atom.xml",
                                              "userfeeds /rdf.xml", "userfeeds /rss.xml"}));
    const report::SourceReport& rep = w->last_run_report();
    QCOMPARE(rep.sources.size(), size_t(4));
    QCOMPARE(rep.sources[0].name, std::string("マストドン"));
    QCOMPARE(rep.sources[0].items, std::optional<std::size_t>(20));
    QCOMPARE(rep.sources[1].name, std::string("話題のことば"));
    QCOMPARE(report::outcome_text(rep.sources[3]), std::string("成功"));

    // Exported again, the built-in sources with their switch in our own namespace.
    env.dialogs.save_answers = {path_q(exported)};
    WhenShown<TfrmSources> exporting([&](TfrmSources* d) {
      click(button(d, "bOpmlExport"));
      click(cancel_of(d));
    });
    click(ui(w).bSources());
    const std::string out = slurp(exported);
    QVERIFY(out.find("rc:builtin=\"Get01\" rc:enabled=\"0\"") != std::string::npos);
    QVERIFY(out.find("text=\"マストドン\"") != std::string::npos);
    QVERIFY(out.find("rc:kind=\"mastodon\"") != std::string::npos);
    QVERIFY(out.find("xmlUrl=\"" + userfeeds("/atom.xml") + "\"") != std::string::npos);

    // After a restart: the same list, and the run in the history.
    const ripplecast::SourceList before = w->sources();
    w.reset();
    auto again = env.open();
    QCOMPARE(again->sources(), before);
    again.reset();
    ripplecast::HistoryStore history(env.folder / "history.sqlite", common::unix_time_now());
    const auto series = history.series("FediTips");
    QCOMPARE(series.size(), size_t(1));
    QVERIFY(env.dialogs.messages().size() == 1);
  }

  // A sources.ini that cannot be read whole: told at start, the built-in sources read, the
  // dialog only shows the list, and the file stays byte for byte.
  void a_bad_sources_file_is_kept_as_it_is() {
    const std::string good = ripplecast::serialize_sources([] {
      ripplecast::SourceList l = ripplecast::default_sources();
      l.push_back({nullptr, "A", userfeeds("/atom.xml"), SourceKind::Feed, true});
      return l;
    }());
    std::string many = "[sources]\r\nversion=1\r\nuser_sources=100000\r\n[builtin]\r\n";
    for (int i = 0; i < 100000; ++i)
      many += "[user." + std::to_string(i + 1) + "]\r\nname=n\r\naddress=http://h/" +
              std::to_string(i) + "\r\nkind=feed\r\nenabled=1\r\n";
    struct Case {
      const char* name;
      std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a pipe", [](const fs::path& p) { QCOMPARE(::mkfifo(p.c_str(), 0600), 0); }},
        {"damaged halfway", [&](const fs::path& p) { put(p, good.substr(0, good.size() / 2)); }},
        {"100,000 sources", [&](const fs::path& p) { put(p, many); }},
    };
    for (const auto& c : cases) {
      SourcesEnv env;
      const fs::path file = env.folder / ripplecast::kSourcesFile;
      c.make(file);
      const bool regular = fs::is_regular_file(file);
      const std::string bytes = regular ? slurp(file) : std::string();
      auto w = env.open();
      w->show();
      QVERIFY2(!env.dialogs.messages().isEmpty(), c.name);
      QVERIFY2(env.dialogs.messages().front().contains("sources.ini"), c.name);
      QCOMPARE(w->sources(), ripplecast::default_sources());

      WhenShown<TfrmSources> look([&](TfrmSources* d) {
        QVERIFY(!ok_of(d)->isVisible());
        QCOMPARE(cancel_of(d)->text(), u("閉じる"));
        QVERIFY(!button(d, "bSourceAdd")->isEnabled());
        QVERIFY(!button(d, "bOpmlImport")->isEnabled());
        QVERIFY(!button(d, "bBuiltinOff")->isEnabled());
        QVERIFY(button(d, "bOpmlExport")->isEnabled());
        QVERIFY(testsupport::control<QLabel>(d, "lblSourcesNote")->text().contains("sources.ini"));
        d->table()->setFocus();
        QTest::keyClick(d->table(), Qt::Key_Space);
        QCOMPARE(d->table()->item(0, 0)->checkState(), Qt::Checked);
        click(cancel_of(d));
      });
      click(ui(w).bSources());
      QVERIFY(look.ran());
      w.reset();
      if (regular)
        QCOMPARE(slurp(file), bytes);
      else
        QCOMPARE(fs::status(file).type(),
                 c.name[2] == 'f' ? fs::file_type::directory : fs::file_type::fifo);
    }
  }

  // Without a sources.ini none is written: not at exit, not for a dialog closed unchanged or
  // changed back, not for a cancelled change.
  void no_file_until_the_user_changes_the_list() {
    SourcesEnv env;
    const fs::path file = env.folder / ripplecast::kSourcesFile;
    auto w = env.open();
    w->show();
    const std::function<void(TfrmSources*)> steps[] = {
        [](TfrmSources* d) { click(ok_of(d)); },
        [](TfrmSources* d) {
          d->table()->item(3, 0)->setCheckState(Qt::Unchecked);
          d->table()->item(3, 0)->setCheckState(Qt::Checked);
          click(ok_of(d));
        },
        [](TfrmSources* d) {
          click(button(d, "bBuiltinOff"));
          click(cancel_of(d));
        },
    };
    for (const auto& step : steps) {
      WhenShown<TfrmSources> once(step);
      click(ui(w).bSources());
      QVERIFY(once.ran());
      QVERIFY(!fs::exists(file));
    }
    QCOMPARE(w->sources(), ripplecast::default_sources());
    w.reset();
    QVERIFY(!fs::exists(file));
    QVERIFY(env.dialogs.calls.empty());
  }

  // Keys alone: switches, adding (Enter reads, Enter confirms), moving, removing; every control
  // has a name for assistive tools.
  void the_dialog_by_keyboard_alone() {
    SourcesEnv env;
    auto w = env.open();
    w->show();
    bool checked = false;
    WhenShown<TfrmSources> settings([&](TfrmSources* d) {
      // The dialogs' own focus: the offscreen windows need not be the active ones.
      QTableWidget* t = d->table();
      QCOMPARE(d->focusWidget(), static_cast<QWidget*>(t));
      QTest::keyClick(t, Qt::Key_Space);
      QCOMPARE(t->item(0, 0)->checkState(), Qt::Unchecked);
      QCOMPARE(t->item(0, 0)->data(Qt::AccessibleTextRole).toString(), u("無効"));
      QTest::keyClick(t, Qt::Key_Down);
      QTest::keyClick(t, Qt::Key_Space);
      QCOMPARE(t->item(1, 0)->checkState(), Qt::Unchecked);

      for (const char* feed : {"/rss.xml", "/rdf.xml"}) {
        WhenShown<TfrmSourceEdit> edit([&](TfrmSourceEdit* e) {
          QWidget* focus = e->focusWidget();
          QCOMPARE(focus,
                   static_cast<QWidget*>(testsupport::control<QLineEdit>(e, "eSourceAddress")));
          QTest::keyClicks(focus, QString::fromStdString(userfeeds(feed)));
          QTest::keyClick(focus, Qt::Key_Return);  // reads
          QCOMPARE(e->isVisible(), true);
          QTest::keyClick(e->focusWidget(), Qt::Key_Return);  // confirms
        });
        QTest::keyClick(t, Qt::Key_Insert);
        QVERIFY(edit.ran());
      }
      QCOMPARE(column(t, 1).mid(20), (QStringList{u("ユーザーのRSS"), u("きょうの注目語 (RDF)")}));
      QCOMPARE(t->currentRow(), 21);
      QTest::keyClick(t, Qt::Key_Up, Qt::ControlModifier);
      QCOMPARE(column(t, 1).mid(20), (QStringList{u("きょうの注目語 (RDF)"), u("ユーザーのRSS")}));
      QTest::keyClick(t, Qt::Key_Down);
      QTest::keyClick(t, Qt::Key_Delete);
      QCOMPARE(t->rowCount(), 21);

      // Tab goes from the table through every button that applies (the only source of the
      // user moves neither up nor down).
      QVERIFY(!button(d, "bSourceUp")->isEnabled());
      QVERIFY(!button(d, "bSourceDown")->isEnabled());
      const QList<QWidget*> order = {button(d, "bSourceAdd"),    button(d, "bSourceEdit"),
                                     button(d, "bSourceRemove"), button(d, "bSourceTest"),
                                     button(d, "bBuiltinOn"),    button(d, "bBuiltinOff"),
                                     button(d, "bOpmlImport"),   button(d, "bOpmlExport")};
      t->setFocus();
      for (QWidget* next : order) {
        QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
        QCOMPARE(d->focusWidget(), next);
      }
      for (QWidget* c : d->findChildren<QWidget*>()) {
        if (c->focusPolicy() == Qt::NoFocus || !c->isVisibleTo(d) || c->focusProxy()) continue;
        if (c->objectName().startsWith("qt_") || c->inherits("QScrollBar")) continue;
        if (c->parentWidget() && c->parentWidget()->objectName() == "qt_scrollarea_viewport")
          continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), qPrintable(c->objectName()));
      }
      checked = true;
      QTest::keyClick(t, Qt::Key_Return);  // OK
    });
    click(ui(w).bSources());
    QVERIFY(checked);
    QCOMPARE(ripplecast::user_source_count(w->sources()), size_t(1));
    QCOMPARE(w->sources()[20].name, std::string("きょうの注目語 (RDF)"));
    QVERIFY(!w->sources()[0].enabled);
    QVERIFY(fs::exists(env.folder / ripplecast::kSourcesFile));
  }

  // "テスト" fetches one source and tells what it would add to the tally, or why nothing.
  void test_shows_what_a_source_adds() {
    SourcesEnv env;
    put(env.folder / ripplecast::kSourcesFile, ripplecast::serialize_sources([] {
          ripplecast::SourceList l = ripplecast::default_sources();
          l.push_back({nullptr, "M", Services::get().base("mastodon"), SourceKind::Mastodon, true});
          l.push_back({nullptr, "なし", userfeeds("/gone.xml"), SourceKind::Feed, true});
          l.push_back(
              {nullptr, "JSON", userfeeds("/mastodon-case/object"), SourceKind::Mastodon, true});
          return l;
        }()));
    auto w = env.open();
    w->show();
    QStringList shown;
    WhenShown<TfrmSources> settings([&](TfrmSources* d) {
      for (int row : {20, 21, 22, 6}) {
        d->table()->setCurrentCell(row, 1);
        click(button(d, "bSourceTest"));
        shown << testsupport::control<QPlainTextEdit>(d, "memSourceTest")->toPlainText();
      }
      click(cancel_of(d));
    });
    click(ui(w).bSources());
    QVERIFY(settings.ran());
    QVERIFY2(shown[0].startsWith(u("「M」: 成功 (HTTP 200, 20 件, Mastodon)")),
             qPrintable(shown[0]));
    QVERIFY2(shown[0].contains(u("  +1  台風")), qPrintable(shown[0]));
    QVERIFY2(shown[1].startsWith(u("「なし」: 失敗（HTTPエラー） (HTTP 404)")),
             qPrintable(shown[1]));
    QVERIFY2(shown[1].contains(u("エラー 404")), qPrintable(shown[1]));
    QVERIFY2(shown[2].contains(u("失敗（タグ一覧ではない）")), qPrintable(shown[2]));
    // A built-in source is tested too: feed 07 of the known set answers 404.
    QVERIFY2(shown[3].contains(u("失敗（HTTPエラー）")), qPrintable(shown[3]));
    QVERIFY(!fs::exists(env.folder / "kwd.lst") || ui(w).LvItiran()->rowCount() == 0);
  }

  // Bad addresses where the user typed them, and a page that is neither kind.
  void addresses_the_dialog_refuses() {
    SourcesEnv env;
    auto w = env.open();
    w->show();
    WhenShown<TfrmSources> settings([&](TfrmSources* d) {
      WhenShown<TfrmSourceEdit> edit([&](TfrmSourceEdit* e) {
        auto* address = testsupport::control<QLineEdit>(e, "eSourceAddress");
        for (const char* bad :
             {"ftp://example.org/feed.xml", "file:///etc/passwd", "https://user:pw@example.org/"}) {
          address->setText(bad);
          click(ok_of(e));
          QVERIFY(e->isVisible());
        }
        address->setText(QString::fromStdString(userfeeds("/case/html")));
        click(ok_of(e));  // read first: neither a feed nor a Mastodon server
        QVERIFY(e->isVisible());
        QVERIFY(testsupport::control<QPlainTextEdit>(e, "memSourcePreview")
                    ->toPlainText()
                    .contains(u("Mastodon のサーバーとしても読めませんでした")));
        click(cancel_of(e));
      });
      click(button(d, "bSourceAdd"));
      QVERIFY(edit.ran());
      env.dialogs.open_answers = {path_q(env.folder / "deploy.ini")};
      click(button(d, "bOpmlImport"));
      click(cancel_of(d));
    });
    click(ui(w).bSources());
    QVERIFY(settings.ran());
    const QStringList told = env.dialogs.messages();
    QCOMPARE(told.size(), 5);
    QVERIFY(told[0].contains("http://"));
    QVERIFY(told[1].contains("http://"));
    QVERIFY(told[2].contains(u("パスワード")));
    QVERIFY(told[3].contains(u("読めませんでした")));
    QVERIFY2(told[4].contains(u("OPMLファイル")), qPrintable(told[4]));
    w.reset();
    QVERIFY(!fs::exists(env.folder / ripplecast::kSourcesFile));
  }
};

QTEST_MAIN(RipplecastSources)
#include "test_ripplecast_sources.moc"
