// The feed walk and the title rule over small documents of both shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage.h"
#include "ripplecast/keywords/feed_source.h"
#include "xml/xml_document.h"

namespace {

using ripplecast::FeedShape;

// Builds small feed documents as strings, parses them and compares the keywords the feed walk
// returns, byte for byte, with expected values in code page 932. The builders nest: titled() fills
// item(), items go into a channel or straight under the root, and rss() or rdf() closes the
// document. walk() then loads the text and runs the walk, optionally recording progress and pump
// calls. Literals here are UTF-8, so an expected keyword with Japanese text goes through sj() or
// is spelled out as bytes.
std::string sj(const char* utf8) {
  return common::utf8_to_cp932(utf8);
}

std::string rss(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         inner + "</rss>";
}
// Both the default namespace and the rss prefix are bound to the same address, so <item> and
// <rss:item> are one name to a namespace-aware reader. The case on names as written depends on
// this: the walk must still tell them apart.
std::string rdf(const std::string& inner) {
  return "<?xml version=\"1.0\"?>\n<rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns=\"http://purl.org/rss/1.0/\" xmlns:rss=\"http://purl.org/rss/1.0/\">" +
         inner + "</rdf:RDF>";
}
// The argument goes in as raw XML, so a case can put several titles, or other elements, into one
// item.
std::string item(const std::string& title_xml) {
  return "<item>" + title_xml + "</item>";
}
// The text is not escaped; a literal & or < must be passed as a reference.
std::string titled(const std::string& text) {
  return item("<title>" + text + "</title>");
}

struct WalkCase {
  const char* name;
  FeedShape shape;
  std::string document;
  std::vector<std::string> keywords;  // code page 932
};

// Each call parses into a document of its own, so no case sees nodes left by another. A null
// progress or pumps pointer switches off that record only; the walk itself runs the same.
std::vector<std::string> walk(const std::string& body, FeedShape shape,
                              std::vector<std::string>* progress = nullptr, int* pumps = nullptr) {
  xml::XmlDocument doc;
  doc.load(body);
  return ripplecast::walk_feed(
      doc, shape,
      [pumps] {
        if (pumps) ++*pumps;
      },
      [progress](const common::Text& k) {
        if (progress) progress->push_back(k);
      });
}

// The Rss shape takes titles from items inside a channel of the root, the Rdf shape from items
// directly under the root. A document of the other shape therefore gives an empty list, not an
// error. With the Rdf shape, an item inside the channel is passed over and only the one beside it
// counts.
TEST(FeedWalk, TitlesOfBothShapes) {
  // The channel is left open here, so each case that uses it must add the closing tag. Its title
  // must not turn up among the keywords.
  const std::string ch = "<channel><title>チャンネル名</title>";
  const WalkCase cases[] = {
      {"rss items",
       FeedShape::Rss,
       rss(ch + titled("東京") + titled("大阪") + "</channel>"),
       {sj("東京"), sj("大阪")}},
      {"rss: same title twice stays twice",
       FeedShape::Rss,
       rss(ch + titled("台風") + titled("台風") + "</channel>"),
       {sj("台風"), sj("台風")}},
      {"rss: two channels both read",
       FeedShape::Rss,
       rss(ch + titled("一") + "</channel><channel>" + titled("二") + "</channel>"),
       {sj("一"), sj("二")}},
      {"rss: item with two titles gives two",
       FeedShape::Rss,
       rss("<channel>" + item("<title>乾燥</title><link/><title>加湿器</title>") + "</channel>"),
       {sj("乾燥"), sj("加湿器")}},
      {"rss: item under the document element is not read",
       FeedShape::Rss,
       rss(titled("外") + "<channel>" + titled("中") + "</channel>"),
       {sj("中")}},
      {"rss: zero items", FeedShape::Rss, rss(ch + "</channel>"), {}},
      {"rss shape on an RSS 1.0 document",
       FeedShape::Rss,
       rdf("<channel><title>c</title></channel>" + titled("x")),
       {}},
      {"rdf items; channel and image titles not read",
       FeedShape::Rdf,
       rdf("<channel><title>c</title>" + titled("中の項目") +
           "</channel><image><title>ロゴ</title></image>" + titled("項目")),
       {sj("項目")}},
      {"rdf shape on an RSS 2.0 document",
       FeedShape::Rdf,
       rss(ch + titled("x") + "</channel>"),
       {}},
      {"names as written: prefixes and letter case do not match",
       FeedShape::Rdf,
       rdf("<rss:item><rss:title>a</rss:title></rss:item>" +
           item("<rss:title>b</rss:title><Title>c</Title><dc:title "
                "xmlns:dc=\"urn:dc\">d</dc:title><title>e</title>") +
           "<ITEM><title>f</title></ITEM>"),
       {"e"}},
      {"document element name plays no part",
       FeedShape::Rss,
       "<feed><channel>" + titled("k") + "</channel></feed>",
       {"k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors checks order and repeats too: 台風 in two items must come back twice,
    // since the walk does not merge.
    EXPECT_EQ(walk(c.document, c.shape), c.keywords);
  }
}

// A title gives a keyword only when its whole content is one text or one CDATA section that is not
// blank. A comment or child element beside the text makes a second node, so the title gives
// nothing instead of a partial keyword. Spaces, tabs and line breaks are trimmed at the ends only,
// and full-width spaces do not count as blanks.
TEST(FeedWalk, TitleRule) {
  struct Case {
    const char* name;
    std::string title_xml;
    std::vector<std::string> keywords;
  };
  const Case cases[] = {
      {"plain text", "<title>紅白歌合戦</title>", {sj("紅白歌合戦")}},
      {"one CDATA section", "<title><![CDATA[<司会> & 出演者]]></title>", {sj("<司会> & 出演者")}},
      {"entities decoded", "<title>A&amp;B &lt;&#x6771;&gt;</title>", {sj("A&B <東>")}},
      {"empty element", "<title/>", {}},
      {"empty pair", "<title></title>", {}},
      {"empty CDATA", "<title><![CDATA[]]></title>", {}},
      {"blanks only", "<title> \t\r\n </title>", {}},
      {"blanks in CDATA only", "<title><![CDATA[  ]]></title>", {}},
      {"text and a child element", "<title>インフル<b>エンザ</b></title>", {}},
      {"only a child element", "<title><b>x</b></title>", {}},
      {"text and a comment", "<title>花粉<!-- c --></title>", {}},
      {"text and CDATA", "<title>a<![CDATA[b]]></title>", {}},
      {"blanks trimmed, full-width spaces kept",
       "<title>\r\n \t　年越し　そば　\t </title>",
       {sj("　年越し　そば　")}},
      {"line break inside kept", "<title> 初詣\n混雑 </title>", {sj("初詣\n混雑")}},
      {"characters code page 932 lacks become ?",
       "<title>한국ドラマ😀</title>",
       {"??" + sj("ドラマ") + "?"}},
      {"wave dash and full-width tilde give the same bytes",
       "<title>〜～</title>",
       {"\x81\x60\x81\x60"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The channel has no title and holds one item, so whatever comes back was taken from the title
    // under test.
    EXPECT_EQ(walk(rss("<channel>" + item(c.title_xml) + "</channel>"), FeedShape::Rss),
              c.keywords);
  }
}

// The declared encoding decides; every variant ends as the same code page 932 bytes.
TEST(FeedWalk, DeclaredEncodings) {
  const std::string tokyo_osaka = "\x93\x8c\x8b\x9e\x81\x60\x91\xe5\x8d\xe3";  // 東京～大阪
  // Seven characters of two bytes each, 14 bytes in all. The EUC-JP case passes only six
  // characters, so it expects the first 12 bytes.
  const std::string symbols = "\x81\x60\x81\x61\x81\x7c\x81\x91\x81\x92\x81\xca\x87\x40";
  // Title bytes are inserted unconverted, so they must already be in the encoding named. The case
  // with a byte order mark writes its document out in full because this helper always adds a
  // declaration.
  auto doc = [](const std::string& encoding, const std::string& title_bytes) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><rss><channel><item><title>" +
           title_bytes + "</title></item></channel></rss>";
  };
  struct Case {
    const char* name;
    std::string body;
    std::string keyword;
  };
  const Case cases[] = {
      {"UTF-8, full-width tilde", doc("UTF-8", "東京～大阪"), tokyo_osaka},
      {"UTF-8 with BOM, no declaration",
       "\xEF\xBB\xBF<rss><channel><item><title>東京〜大阪</title></item></channel></rss>",
       tokyo_osaka},
      {"EUC-JP, JIS wave dash", doc("EUC-JP", "\xc5\xec\xb5\xfe\xa1\xc1\xc2\xe7\xba\xe5"),
       tokyo_osaka},
      {"Shift_JIS as Windows writes it", doc("Shift_JIS", tokyo_osaka), tokyo_osaka},
      {"Shift_JIS: characters whose JIS and Windows mappings differ", doc("Shift_JIS", symbols),
       symbols},
      {"EUC-JP: the same characters as JIS has them",
       doc("EUC-JP", "\xa1\xc1\xa1\xc2\xa1\xdd\xa1\xf1\xa1\xf2\xa2\xcc"), symbols.substr(0, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The inner braces make a list of one, so a title that is lost or split fails as well as one
    // with wrong bytes.
    EXPECT_EQ(walk(c.body, FeedShape::Rss), std::vector<std::string>{c.keyword});
  }
}

// Every child at every level visited costs one pump step, matching or not; progress hears
// each keyword as it is taken.
TEST(FeedWalk, PumpStepsAndProgress) {
  struct Case {
    const char* name;
    FeedShape shape;
    std::string document;
    int pumps;
  };
  const Case cases[] = {
      // root: channel, "x" (2); channel: title, item, comment, item (4); items: title each (2)
      {"rss", FeedShape::Rss,
       "<rss><channel><title/><item><title>a</title></item><!--c--><item><title>b</title>"
       "</item></channel>x</rss>",
       8},
      // root: channel, item, item (3); items: title, link (4); the channel is not entered
      {"rdf", FeedShape::Rdf,
       "<r><channel><title>c</title><x/></channel><item><title>a</title><link/></item>"
       "<item><title>b</title><link/></item></r>",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> progress;
    int pumps = 0;
    const auto keywords = walk(c.document, c.shape, &progress, &pumps);
    // Both documents hold the same two keywords, so the cases differ only in the number of steps.
    EXPECT_EQ(keywords, (std::vector<std::string>{"a", "b"}));
    // Progress must report the same keywords in the same order as the returned list, with none
    // repeated or left out.
    EXPECT_EQ(progress, keywords);
    // Text inside a title costs no step: the rss case stops at 2 + 4 + 2 = 8. In the rdf case,
    // entering the channel would add its two children and give 9 instead of 7.
    EXPECT_EQ(pumps, c.pumps);
  }
}

// A document that was never loaded gives an empty list without a single pump step. The progress
// function passed is empty, and no keyword arrives that would call it.
TEST(FeedWalk, InactiveDocumentYieldsNothing) {
  xml::XmlDocument doc;
  int pumps = 0;
  EXPECT_TRUE(ripplecast::walk_feed(doc, FeedShape::Rss, [&] { ++pumps; }, {}).empty());
  EXPECT_EQ(pumps, 0);
}

}  // namespace
