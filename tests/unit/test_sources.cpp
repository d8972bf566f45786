// The user's keyword sources without a network: addresses and names, sources.ini, the three feed
// formats, a Mastodon server's tags and OPML.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/files.h"
#include "ripplecast/keywords/feed_formats.h"
#include "ripplecast/keywords/keyword_sources.h"
#include "ripplecast/keywords/mastodon_tags.h"
#include "ripplecast/keywords/opml.h"
#include "ripplecast/keywords/sources_file.h"
#include "support/temp_dir.h"
#include "xml/xml_document.h"

namespace {

namespace fs = std::filesystem;
using common::Text;
using report::Failure;
using ripplecast::FeedFormat;
using ripplecast::KeywordSource;
using ripplecast::SourceKind;
using ripplecast::SourceList;

Text sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

KeywordSource user(std::string name, std::string address, SourceKind kind = SourceKind::Feed,
                   bool enabled = true) {
  return {nullptr, std::move(name), std::move(address), kind, enabled};
}

// A list with the built-ins partly off and two sources of the user, one in characters code page
// 932 does not have.
SourceList sample_list() {
  SourceList list = ripplecast::default_sources();
  list[0].enabled = false;
  list[19].enabled = false;
  list.push_back(user("話題のことば (Atom)", "http://127.0.0.1:9/atom.xml"));
  list.push_back(user("😀 𠮷野家 한국어", "https://mstdn.example/", SourceKind::Mastodon, false));
  return list;
}

// ---- addresses and names

TEST(SourceAddress, OnlyHttpAndHttpsWithAHost) {
  struct Case {
    std::string address;
    bool usable;
  } cases[] = {
      {"http://example.org/feed.xml", true},
      {"HTTPS://mstdn.jp", true},
      {"https://127.0.0.1:8443/api?x=1", true},
      {"", false},
      {"ftp://example.org/feed.xml", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"feed://example.org/rss", false},
      {"example.org/rss", false},
      {"http://", false},
      {"http:///path", false},
      {"http://:80/x", false},
      {"http://exa mple.org/", false},
      {"http://example.org/\r\nHost: evil", false},
      {"https://user:secret@example.org/feed", false},
      {"http://example.org/" + std::string(2000, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(!ripplecast::address_problem(c.address), c.usable);
  }
}

TEST(SourceAddress, TypedAddressesAndMastodonServers) {
  EXPECT_EQ(ripplecast::normalise_address("  mstdn.jp  "), "https://mstdn.jp");
  EXPECT_EQ(ripplecast::normalise_address("http://example.org/a"), "http://example.org/a");
  EXPECT_EQ(ripplecast::normalise_address("ftp://x"), "ftp://x") << "left for the check to refuse";
  EXPECT_EQ(ripplecast::mastodon_trends_url("https://mstdn.jp/"),
            "https://mstdn.jp/api/v1/trends/tags?limit=20");
  EXPECT_EQ(ripplecast::mastodon_server_of("https://mstdn.jp/api/v1/trends/tags?limit=5"),
            "https://mstdn.jp");
  EXPECT_EQ(ripplecast::mastodon_server_of("https://h/social/api/v1/trends/tags/"),
            "https://h/social");
  EXPECT_EQ(ripplecast::mastodon_server_of("https://mstdn.jp/about"), std::nullopt);
  EXPECT_EQ(ripplecast::mastodon_server_of("https://api/v1/trends/tags"), std::nullopt);
}

TEST(SourceName, KeptAsUtf8OnOneLine) {
  EXPECT_EQ(ripplecast::clean_name("  😀 𠮷野家\r\n한국어\t "), "😀 𠮷野家  한국어");
  EXPECT_EQ(ripplecast::clean_name("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
  const std::string long_name =
      ripplecast::clean_name(std::string(150, 'a') + std::string(60, 'x') + "あいうえお");
  EXPECT_EQ(long_name.size(), ripplecast::kMaxNameBytes);
  // Cut on a character's boundary: 199 ASCII bytes and a three-byte character do not fit.
  EXPECT_EQ(ripplecast::clean_name(std::string(199, 'a') + "あ"), std::string(199, 'a'));
}

// ---- sources.ini

class SourcesFile : public ::testing::Test {
 protected:
  testsupport::TempDir dir_{"rc-sources"};
  fs::path file() const { return dir_.path() / ripplecast::kSourcesFile; }
};

TEST_F(SourcesFile, MissingFileIsTheTwentyBuiltInSourcesAllOn) {
  const ripplecast::SourcesFile read = ripplecast::read_sources_file(file());
  EXPECT_EQ(read.status, common::FileStatus::Missing);
  ASSERT_EQ(read.list.size(), ripplecast::kFeedCount);
  for (std::size_t i = 0; i < read.list.size(); ++i) {
    EXPECT_EQ(read.list[i].builtin, &ripplecast::feed_table()[i]);
    EXPECT_TRUE(read.list[i].enabled);
    EXPECT_EQ(read.list[i].name, ripplecast::feed_source_name(ripplecast::feed_table()[i]));
  }
  EXPECT_FALSE(fs::exists(file())) << "reading writes nothing";
}

TEST_F(SourcesFile, WrittenAndReadBackUnchanged) {
  const SourceList list = sample_list();
  ripplecast::write_sources_file(file(), list);
  const std::string bytes = read_bytes(file());
  EXPECT_NE(bytes.find("name=😀 𠮷野家 한국어\r\n"), std::string::npos) << "UTF-8, not 932";
  EXPECT_NE(bytes.find("Get01=0\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1) << "CR LF lines";
  const ripplecast::SourcesFile read = ripplecast::read_sources_file(file());
  ASSERT_EQ(read.status, common::FileStatus::Loaded) << read.error;
  EXPECT_EQ(read.list, list);
  // What a person's editor makes of it still reads: a byte-order mark, LF lines, comments.
  std::string edited = "\xEF\xBB\xBF; mine\n";
  for (char c : bytes)
    if (c != '\r') edited += c;
  put(file(), edited);
  EXPECT_EQ(ripplecast::read_sources_file(file()).list, list);
}

// A file cut off or damaged anywhere is never taken for a shorter list.
TEST_F(SourcesFile, DamagedHalfwayIsRefusedWhole) {
  const std::string good = ripplecast::serialize_sources(sample_list());
  std::vector<std::pair<std::string, std::string>> cases = {
      {"cut in the middle of a line", good.substr(0, good.find("address=http") + 12)},
      {"cut before the last source", good.substr(0, good.rfind("[user.2]"))},
      {"cut in the built-in switches", good.substr(0, good.find("Get07"))},
      {"cut after the last key's name", good.substr(0, good.rfind("enabled=") + 8)},
      {"garbage bytes in its second half", good.substr(0, good.size() / 2) +
                                               std::string("\x00\x81\xFF\xFE", 4) +
                                               good.substr(good.size() / 2)},
      {"a line that is not key=value",
       good.substr(0, good.find("[user.1]")) + "junk\r\n" + good.substr(good.find("[user.1]"))},
      {"a second name", good + "name=again\r\n"},
      {"a source numbered out of order",
       [&] {
         std::string s = good;
         s.replace(s.find("[user.2]"), 8, "[user.3]");
         return s;
       }()},
      {"an address that is not http(s)",
       [&] {
         std::string s = good;
         s.replace(s.find("http://127.0.0.1:9"), 18, "file://");
         return s;
       }()},
      {"a kind of nothing we know",
       [&] {
         std::string s = good;
         s.replace(s.find("kind=feed"), 9, "kind=gopher");
         return s;
       }()},
      {"a later version",
       [&] {
         std::string s = good;
         s.replace(s.find("version=1"), 9, "version=2");
         return s;
       }()},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    put(file(), bytes);
    const ripplecast::SourcesFile read = ripplecast::read_sources_file(file());
    EXPECT_EQ(read.status, common::FileStatus::Unreadable);
    EXPECT_NE(read.error.find("sources.ini"), std::string::npos) << read.error;
    EXPECT_EQ(read.list, ripplecast::default_sources()) << "the built-in sources meanwhile";
    EXPECT_EQ(read_bytes(file()), bytes);
  }
}

TEST_F(SourcesFile, HundredThousandSourcesAreRefusedUnread) {
  SourceList list = ripplecast::default_sources();
  for (int i = 0; i < 100000; ++i)
    list.push_back(user("s" + std::to_string(i), "http://h/" + std::to_string(i)));
  const std::string bytes = ripplecast::serialize_sources(list);
  put(file(), bytes);
  const ripplecast::SourcesFile read = ripplecast::read_sources_file(file());
  EXPECT_EQ(read.status, common::FileStatus::Unreadable);
  EXPECT_NE(read.error.find("多すぎます"), std::string::npos) << read.error;
  EXPECT_EQ(read_bytes(file()), bytes);
}

TEST_F(SourcesFile, WhatIsNotARegularFileIsNeverOpened) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(file()); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"a link to nowhere", [&] { fs::create_symlink(dir_.path() / "gone", file()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const ripplecast::SourcesFile read = ripplecast::read_sources_file(file());
    EXPECT_EQ(read.status, common::FileStatus::Unreadable);
    EXPECT_FALSE(common::may_write_back(read.status));
    EXPECT_FALSE(read.error.empty());
    fs::remove(file());
  }
}

TEST_F(SourcesFile, UnreadableForItsUser) {
  ripplecast::write_sources_file(file(), sample_list());
  ASSERT_EQ(::chmod(file().c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Root reads everything: the check runs as "nobody" then.
  const auto check = [&] {
    return ripplecast::read_sources_file(file()).status == common::FileStatus::Unreadable;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become nobody";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- the feed formats of the user's sources

struct Walked {
  FeedFormat format;
  std::string title;
  std::vector<Text> keywords;
  bool cut = false;
};

Walked walk(const std::string& xml, std::size_t max_items = ripplecast::kMaxSourceItems,
            std::size_t max_nodes = ripplecast::kMaxSourceNodes) {
  xml::XmlDocument doc;
  doc.load(xml);
  Walked out;
  out.format = ripplecast::feed_format(doc);
  out.title = ripplecast::feed_title(doc, out.format);
  const ripplecast::FeedWalk w =
      ripplecast::walk_user_feed(doc, out.format, {}, {}, {}, max_items, max_nodes);
  out.keywords = w.keywords;
  out.cut = w.cut;
  return out;
}

const char* kAtomHead = "<feed xmlns='http://www.w3.org/2005/Atom'><title>T</title>";

std::string atom(const std::string& entries) {
  return std::string(kAtomHead) + entries + "</feed>";
}

TEST(UserFeed, FormatsAreToldFromTheDocument) {
  struct Case {
    const char* name;
    std::string xml;
    FeedFormat format;
    std::string title;
    std::vector<Text> keywords;
  } cases[] = {
      {"RSS 2.0",
       "<rss version='2.0'><channel><title> 題 </title><item><title>一</title></item>"
       "<item><title>二</title><title>三</title></item></channel></rss>",
       FeedFormat::Rss2,
       "題",
       {sj("一"), sj("二"), sj("三")}},
      {"RSS 1.0 with a default namespace",
       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
       "xmlns='http://purl.org/rss/1.0/'><channel><title>チャンネル</title></channel>"
       "<image><title>画像</title></image><item><title>一</title></item></rdf:RDF>",
       FeedFormat::Rss1,
       "チャンネル",
       {sj("一")}},
      {"RSS 1.0 with a prefix",
       "<r:RDF xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
       "xmlns:s='http://purl.org/rss/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
       "<s:channel><s:title>C</s:title></s:channel><s:item><s:title>一</s:title>"
       "<dc:title>読まない</dc:title></s:item><item><title>名前空間なし</title></item></r:RDF>",
       FeedFormat::Rss1,
       "C",
       {sj("一")}},
      {"Atom text types",
       atom("<entry><title>  普通 \n</title></entry>"
            "<entry><title type='text'>A &amp; B</title></entry>"
            "<entry><title type='html'>&lt;b&gt;太字&lt;/b&gt; と&lt;br/&gt;\n改行 &amp;amp; "
            "&amp;nbsp;空白</title></entry>"
            "<entry><title type='html'><![CDATA[<i>斜体</i> &lt;]]></title></entry>"
            "<entry><title type='xhtml'><div xmlns='http://www.w3.org/1999/xhtml'>初<b>詣</b>\n"
            "  <i>の人出</i><!-- c --></div></title></entry>"
            "<entry><title type='html'>&lt;script&gt;x()&lt;/script&gt;</title></entry>"
            "<entry><title></title></entry>"
            "<entry><title type='text'>mixed<b>markup</b></title></entry>"),
       FeedFormat::Atom,
       "T",
       {sj("普通"), sj("A & B"), sj("太字 と 改行 & 空白"), sj("斜体 <"), sj("初詣 の人出")}},
      {"Atom title of the feed in html",
       "<feed xmlns='http://www.w3.org/2005/Atom'>"
       "<title type='html'>話題の&lt;b&gt;ことば&lt;/b&gt;</title></feed>",
       FeedFormat::Atom,
       "話題のことば",
       {}},
      {"Atom without its namespace is none of them",
       "<feed><entry><title>x</title></entry></feed>",
       FeedFormat::Unknown,
       "",
       {}},
      {"an HTML page", "<html><head><title>x</title></head></html>", FeedFormat::Unknown, "", {}},
      {"RSS 2.0 in a namespace is not RSS 2.0",
       "<rss xmlns='urn:x'><channel/></rss>",
       FeedFormat::Unknown,
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked w = walk(c.xml);
    EXPECT_EQ(w.format, c.format);
    EXPECT_EQ(w.title, c.title);
    EXPECT_EQ(w.keywords, c.keywords);
  }
}

// The parser settings of the built-in feeds: entities the document declares are never expanded,
// external ones never read, character references are; a document whose entities would grow it
// many times over is refused.
TEST(UserFeed, EntitiesAndExternalReferencesAreNotExpanded) {
  const std::string declared =
      "<!DOCTYPE feed [<!ENTITY own 'declared'><!ENTITY ext SYSTEM 'file:///etc/passwd'>]>";
  const Walked w = walk(declared + atom("<entry><title>&own;</title></entry>"
                                        "<entry><title type='html'>&own;</title></entry>"
                                        "<entry><title type='xhtml'><div "
                                        "xmlns='http://www.w3.org/1999/xhtml'>&own;&ext;</div>"
                                        "</title></entry><entry><title>&ext;</title></entry>"
                                        "<entry><title>&#x5F8C;&#32154;</title></entry>"));
  EXPECT_EQ(w.keywords, std::vector<Text>{sj("後続")});

  const std::string bomb =
      "<!DOCTYPE feed [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>";
  for (const char* entry : {"<entry><title type='html'>&d;</title></entry>",
                            "<entry><title type='xhtml'><div "
                            "xmlns='http://www.w3.org/1999/xhtml'>&d;&d;</div></title></entry>"}) {
    SCOPED_TRACE(entry);
    xml::XmlDocument doc;
    try {
      doc.load(bomb + atom(entry));
    } catch (const xml::XmlError&) {
      continue;  // refused: as good as never expanded
    }
    const ripplecast::FeedWalk got =
        ripplecast::walk_user_feed(doc, FeedFormat::Atom, {}, {}, {}, 10, 100);
    EXPECT_TRUE(got.keywords.empty());
  }
}

TEST(UserFeed, LargeFeedsAreCut) {
  std::string many = "<rss><channel>";
  for (int i = 0; i < 1500; ++i) many += "<item><title>k" + std::to_string(i) + "</title></item>";
  many += "</channel></rss>";
  Walked w = walk(many);
  EXPECT_EQ(w.keywords.size(), ripplecast::kMaxSourceItems);
  EXPECT_EQ(w.keywords.back(), "k999");
  EXPECT_TRUE(w.cut);
  // Exactly as many as it may give is not cut.
  w = walk(many, 1500);
  EXPECT_EQ(w.keywords.size(), 1500u);
  EXPECT_FALSE(w.cut);
  // A document of empty elements ends at the node limit, with what came before.
  std::string nodes = "<rss><channel><item><title>first</title></item>";
  for (int i = 0; i < 30000; ++i) nodes += "<x/>";
  nodes += "<item><title>never</title></item></channel></rss>";
  w = walk(nodes);
  EXPECT_EQ(w.keywords, std::vector<Text>{"first"});
  EXPECT_TRUE(w.cut);
}

// ---- a Mastodon server's trending tags

TEST(MastodonTags, NamesOfTheTagArray) {
  struct Case {
    const char* name;
    std::string body;
    Failure failure;
    std::vector<Text> keywords;
  } cases[] = {
      {"documented answer",
       R"([{"name":"台風","url":"https://m/tags/x","history":[{"day":"1","uses":"3","accounts":"2"}]},)"
       R"({"history":[],"name":"FediTips","following":false}])",
       Failure::None,
       {sj("台風"), "FediTips"}},
      {"names trimmed, empty, missing and non-text names skipped",
       R"([{"name":"  残る "},{"name":""},{"url":"u"},{"name":5},{"name":{"x":"y"}},{"name":null}])",
       Failure::None,
       {sj("残る")}},
      {"a name with a leading # keeps it", R"([{"name":"#tag"}])", Failure::None, {"#tag"}},
      {"an empty array", "[]", Failure::None, {}},
      {"an error object",
       R"({"error":"This method requires an authenticated user"})",
       Failure::NotTagList,
       {}},
      {"an array of numbers", "[1,2,3]", Failure::NotTagList, {}},
      {"an array of arrays", R"([["name","x"]])", Failure::NotTagList, {}},
      {"a string", R"("tags")", Failure::NotTagList, {}},
      {"too deep",
       R"([{"name":"x","a":)" + std::string(5000, '[') + std::string(5000, ']') + "}]",
       Failure::NotTagList,
       {}},
      {"HTML", "<html><body>maintenance</body></html>", Failure::NotJson, {}},
      {"cut short", R"([{"name":"a"},{"na)", Failure::NotJson, {}},
      {"empty body", "", Failure::NotJson, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ripplecast::TagsRead got = ripplecast::read_trending_tags(c.body, {}, 1000);
    EXPECT_EQ(got.failure, c.failure);
    if (c.failure == Failure::None) {
      EXPECT_EQ(got.keywords, c.keywords);
    }
  }
  std::string many = "[";
  for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + R"({"name":"t"})";
  many += "]";
  const ripplecast::TagsRead cut = ripplecast::read_trending_tags(many, {}, 1000);
  EXPECT_EQ(cut.failure, Failure::None);
  EXPECT_EQ(cut.keywords.size(), 1000u);
  EXPECT_TRUE(cut.cut);
}

// ---- OPML

std::string opml_body(const std::string& outlines) {
  return "<?xml version='1.0'?><opml version='2.0'><head><title>x</title></head><body>" + outlines +
         "</body></opml>";
}

TEST(Opml, AnotherReadersFileIsReadFlat) {
  const ripplecast::OpmlRead read = ripplecast::read_opml(
      opml_body("<outline text='フォルダ'><outline type='rss' text='A' title='A title' "
                "xmlUrl='http://a/feed'/><outline text='奥'><outline type='RSS' title='B' "
                "xmlUrl=' https://b/rss '/></outline></outline>"
                "<outline type='rss' xmlUrl='http://c/'/>"
                "<outline type='rss' text='ftp' xmlUrl='ftp://d/'/>"
                "<outline type='link' text='link' url='http://e/'/>"
                "<outline type='rss' text='no address'/>"
                "<outline type='rss' text='😀 𠮷' xmlUrl='http://f/'/>"));
  ASSERT_TRUE(read.sources) << read.error;
  const std::vector<KeywordSource> expected = {user("A", "http://a/feed"),
                                               user("B", "https://b/rss"), user("c", "http://c/"),
                                               user("😀 𠮷", "http://f/")};
  EXPECT_EQ(read.sources->sources, expected);
  EXPECT_EQ(read.sources->unusable, 1u);
  EXPECT_TRUE(read.sources->builtin.empty());
}

TEST(Opml, WhatIsNotOpmlGetsAClearAnswer) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"not XML", "name,address\r\nA,http://a/\r\n", "XML"},
      {"an RSS feed", "<rss><channel/></rss>", "opml"},
      {"opml without body", "<opml version='2.0'><head/></opml>", "body"},
      {"opml in a namespace", "<opml xmlns='urn:x'><body/></opml>", "opml"},
      {"empty", "", "XML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ripplecast::OpmlRead read = ripplecast::read_opml(c.bytes);
    EXPECT_FALSE(read.sources);
    EXPECT_NE(read.error.find("OPML"), std::string::npos) << read.error;
    EXPECT_NE(read.error.find(c.says), std::string::npos) << read.error;
  }
}

// Deep folders past the parser's depth limit are refused; a hundred thousand outlines are read
// and the import stops at the list's limit.
TEST(Opml, BombsEndWithAnAnswer) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<outline text='d'>";
  for (int i = 0; i < 100000; ++i) deep += "</outline>";
  EXPECT_FALSE(ripplecast::read_opml(opml_body(deep)).sources);

  std::string wide;
  for (int i = 0; i < 100000; ++i)
    wide += "<outline type='rss' text='n' xmlUrl='http://h/" + std::to_string(i % 99000) + "'/>";
  const ripplecast::OpmlRead read = ripplecast::read_opml(opml_body(wide));
  ASSERT_TRUE(read.sources) << read.error;
  EXPECT_EQ(read.sources->sources.size(), 100000u);
  SourceList list = ripplecast::default_sources();
  list.push_back(user("held", "http://h/5"));
  const ripplecast::ImportCount count = ripplecast::import_sources(list, *read.sources, {});
  EXPECT_EQ(count.added, ripplecast::kMaxUserSources - 1);
  // The held address, and the file's last thousand, which repeat its first.
  EXPECT_EQ(count.duplicates, 1u + 1000u);
  EXPECT_EQ(count.added + count.duplicates + count.over_limit, 100000u);
  EXPECT_EQ(ripplecast::user_source_count(list), ripplecast::kMaxUserSources);
  EXPECT_NE(ripplecast::import_message(count).find("上限"), std::string::npos);
}

// Our own export comes back as the same list: the built-in switches in our namespace, a
// Mastodon server as a link other readers leave alone.
TEST(Opml, ExportAndImportAgain) {
  common::DeploySettings deploy;
  deploy.hosts["blogsearch"] = "127.0.0.1:1";
  const SourceList list = sample_list();
  const std::string opml = ripplecast::write_opml(list, deploy);
  EXPECT_NE(opml.find("xmlUrl=\"http://127.0.0.1:1/buzzwords/rss\""), std::string::npos);
  EXPECT_NE(opml.find("xmlns:rc=\"urn:x-ripplecast:sources:1\""), std::string::npos);
  EXPECT_NE(opml.find("type=\"link\""), std::string::npos);

  const ripplecast::OpmlRead read = ripplecast::read_opml(opml);
  ASSERT_TRUE(read.sources) << read.error;
  EXPECT_EQ(read.sources->builtin.size(), ripplecast::kFeedCount);
  SourceList again = ripplecast::default_sources();
  const ripplecast::ImportCount count = ripplecast::import_sources(again, *read.sources, deploy);
  EXPECT_EQ(count.added, 2u);
  EXPECT_EQ(count.builtin, ripplecast::kFeedCount);
  EXPECT_EQ(again, list);
  // Imported twice, nothing more is added.
  EXPECT_EQ(ripplecast::import_sources(again, *read.sources, deploy).duplicates, 2u);
  EXPECT_EQ(again, list);
}

}  // namespace
