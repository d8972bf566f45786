// XmlDocument: encodings, names as written, text values, refusal of broken and hostile input.
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "xml/html_text.h"
#include "xml/xml_writer.h"

namespace {

using xml::XmlDocument;
using xml::XmlError;
using xml::XmlNode;

// Only states the encoding; the caller has to supply bytes that are really in it.
std::string decl(const std::string& encoding) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
}

// Every name, text value, text content and attribute "a" below `node`, depth first.
void collect(const XmlNode& node, std::vector<std::string>& out) {
  // The root's own name and text are included. text_content takes in the text of all descendants,
  // so a text deep in the tree is collected again at each level above it; that is harmless when
  // looking for a marker and makes total_size an over-count. The recursion goes as deep as the
  // tree, and the loop ends at the invalid node after the last child.
  out.push_back(node.name());
  if (auto v = node.text_value()) out.push_back(*v);
  out.push_back(node.text_content());
  if (auto a = node.attribute("a")) out.push_back(*a);
  for (XmlNode c = node.child(0); c.valid(); c = c.next_sibling()) collect(c, out);
}

std::size_t total_size(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n += t.size();
  return n;
}

// Whatever the input encoding, values come out as UTF-8. A byte order mark outranks the
// declaration. The Shift_JIS case has two characters whose second byte is 0x5C, the ASCII
// backslash, which must not be taken for a character of its own. Character references are Unicode
// numbers in any encoding: 9312 is 0x2460, the circled one.
TEST(XmlDocument, DecodesByDeclaredEncodingOrByteOrderMark) {
  struct Case {
    const char* what;
    std::string body;
    std::string utf8;
  } cases[] = {
      {"UTF-8 declared", decl("UTF-8") + "<t>\xE3\x81\x82\xEF\xBD\x9E</t>", "あ～"},
      {"UTF-8 by default", "<t>\xE3\x81\x82</t>", "あ"},
      {"UTF-8 BOM", "\xEF\xBB\xBF<t>\xE3\x81\x82</t>", "あ"},
      {"UTF-8 BOM and declaration", "\xEF\xBB\xBF" + decl("utf-8") + "<t>\xE3\x81\x82</t>", "あ"},
      {"UTF-8 BOM wins over a declaration",
       "\xEF\xBB\xBF" + decl("Shift_JIS") + "<t>\xE3\x81\x82</t>", "あ"},
      {"EUC-JP", decl("EUC-JP") + "<t>\xA4\xA2\xB4\xC1</t>", "あ漢"},
      {"Shift_JIS", decl("Shift_JIS") + "<t>\x82\xA0\x83\x5C\x95\x5C</t>", "あソ表"},
      // Code page 932 beyond JIS X 0208: NEC specials, IBM extensions, the wave dash byte pair.
      {"Shift_JIS extras", decl("Shift_JIS") + "<t>\x81\x60\x87\x40\x87\x8A\xFA\x40</t>", "～①㈱ⅰ"},
      {"SJIS", decl("SJIS") + "<t>\x87\x40</t>", "①"},
      {"x-sjis", decl("x-sjis") + "<t>\x87\x40</t>", "①"},
      {"windows-31j", decl("windows-31j") + "<t>\x87\x40</t>", "①"},
      {"CP932", decl("CP932") + "<t>\x87\x40</t>", "①"},
      {"shift_jis, single quotes, spaces",
       "<?xml version='1.0' encoding = 'shift_jis' ?><t>\x81\x60</t>", "～"},
      {"ISO-8859-1", decl("ISO-8859-1") + "<t>caf\xE9</t>", "café"},
      {"character reference", decl("Shift_JIS") + "<t>&#x3042;&#9312;</t>", "あ①"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDocument doc;
    ASSERT_NO_THROW(doc.load(c.body));
    // text_value is optional, so an element without a value differs from any expected text and
    // fails here without being dereferenced.
    EXPECT_EQ(doc.document_element().text_value(), c.utf8);
  }
}

TEST(XmlDocument, NamesAreQualifiedAsWritten) {
  XmlDocument doc;
  doc.load(decl("UTF-8") +
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<item><title>a</title><dc:title>b</dc:title><Title>c</Title></item>"
           "<rdf:item/></rdf:RDF>");
  const XmlNode root = doc.document_element();
  EXPECT_EQ(root.name(), "rdf:RDF");
  ASSERT_EQ(root.child_count(), 2u);
  EXPECT_EQ(root.child(0).name(), "item");  // default namespace: no prefix
  EXPECT_EQ(root.child(1).name(), "rdf:item");
  const XmlNode item = root.child(0);
  const std::vector<std::string> names = {"title", "dc:title", "Title"};
  ASSERT_EQ(item.child_count(), names.size());
  // The three names differ only by prefix or case, so this fails if either is dropped or folded.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(item.child(i).name(), names[i]);

  // A prefix nobody declared is still the name as written.
  doc.load("<a:feed><a:title>x</a:title></a:feed>");
  // Nodes are taken afresh after the second load, as it replaces the tree that root and item came
  // from.
  EXPECT_EQ(doc.document_element().name(), "a:feed");
  EXPECT_EQ(doc.document_element().child(0).name(), "a:title");
}

TEST(XmlDocument, NamespacesAttributesAndTextContent) {
  XmlDocument doc;
  doc.load(
      "<f:feed xmlns:f='urn:f' xmlns:x='urn:x' type='top' x:type='ns'>"
      "<f:title type='html'>A &amp; <b>B<!-- c --><i>C</i></b><![CDATA[ D]]></f:title>"
      "<plain/></f:feed>");
  const XmlNode root = doc.document_element();
  EXPECT_EQ(root.local_name(), "feed");
  EXPECT_EQ(root.namespace_uri(), "urn:f");
  // Without a namespace argument the lookup finds the unprefixed attribute; the one written as
  // x:type is reached only through its namespace URI.
  EXPECT_EQ(root.attribute("type"), "top");
  EXPECT_EQ(root.attribute("type", "urn:x"), "ns");
  EXPECT_EQ(root.attribute("missing"), std::nullopt);
  // Only prefixes are declared and no default namespace, so an element without a prefix is in
  // none.
  EXPECT_EQ(root.child(1).namespace_uri(), "");
  const XmlNode title = root.child(0);
  // The text is joined in document order: "A & ", then "B", then "C", then " D" from the CDATA
  // section. The comment adds nothing. text_value is empty all the same, because the element has
  // more than one child.
  EXPECT_EQ(title.text_content(), "A & BC D");
  EXPECT_EQ(title.text_value(), std::nullopt);
  EXPECT_EQ(root.child(1).text_content(), "");
}

TEST(HtmlText, TextOfAFragment) {
  struct Case {
    std::string html, text;
  } cases[] = {
      {"<b>太字</b> と<br/>改行", "太字 と改行"},
      {"AT&amp;T &lt;&gt; &copy; &#x5F8C;", "AT&T <> © 後"},
      {"<script>alert(1)</script><style>p{}</style>見える", "見える"},
      {"<p>unclosed <i>tags", "unclosed tags"},
      {"plain", "plain"},
      {"", ""},
  };
  // Unlike XmlDocument, html_to_text accepts unclosed tags and named HTML entities. Tags vanish
  // without leaving a space, so the line break element joins its neighbours, and the contents of
  // script and style are dropped with their tags.
  for (const auto& c : cases) EXPECT_EQ(xml::html_to_text(c.html), c.text) << c.html;
}

TEST(XmlWriter, EscapesWhatItWrites) {
  xml::XmlWriter w;
  w.start_element("opml");
  // The prefix is declared on the root so that rc:enabled below can be looked up by its namespace
  // after parsing.
  w.attribute("xmlns:rc", "urn:x");
  w.start_element("outline");
  w.attribute("text", "a \"q\" <&> 'x' 😀");
  w.attribute("rc:enabled", "0");
  w.end_element();
  w.start_element("title");
  // "]]>" may not stand unescaped in XML text, so the writer has to escape at least its last
  // character for the document to load again.
  w.text("1 < 2 & ]]>");
  w.end_element();
  // The root element is still open at this point. The document loads below only because finish
  // closes it.
  const std::string out = w.finish();
  XmlDocument doc;
  doc.load(out);
  // The children are at 1 and 3, not 0 and 1, because the writer's line breaks are text nodes of
  // their own at the even places.
  const XmlNode outline = doc.document_element().child(1);
  ASSERT_EQ(outline.local_name(), "outline") << out;
  EXPECT_EQ(outline.attribute("text"), "a \"q\" <&> 'x' 😀");
  EXPECT_EQ(outline.attribute("enabled", "urn:x"), "0");
  EXPECT_EQ(doc.document_element().child(3).text_content(), "1 < 2 & ]]>");
  EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
}

// All node kinds take a place among the children, so an index counts text, comments and processing
// instructions as well. Those have an empty name, the processing instruction included. The six
// here are text, channel, comment, text, instruction and item.
TEST(XmlDocument, ChildrenIncludeTextAndComments) {
  XmlDocument doc;
  doc.load("<rss>\r\n <channel/><!-- c -->\r\n<?pi x?><item/></rss>");
  const XmlNode root = doc.document_element();
  struct Expected {
    bool element;
    std::string name;
  } expected[] = {{false, ""}, {true, "channel"}, {false, ""},
                  {false, ""}, {false, ""},       {true, "item"}};
  ASSERT_EQ(root.child_count(), std::size(expected));
  // Walks along with the index, so next_sibling and child(i) must agree at each place, and both
  // must give an invalid node after the last one.
  XmlNode sibling = root.child(0);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const XmlNode child = root.child(i);
    ASSERT_TRUE(child.valid());
    EXPECT_EQ(child.is_element(), expected[i].element);
    EXPECT_EQ(child.name(), expected[i].name);
    EXPECT_EQ(sibling.name(), expected[i].name);
    EXPECT_EQ(sibling.is_element(), expected[i].element);
    sibling = sibling.next_sibling();
  }
  EXPECT_FALSE(sibling.valid());
  EXPECT_FALSE(root.child(std::size(expected)).valid());
  // A node that stands for nothing answers its getters with empty values, which lets callers chain
  // them without checking valid() first.
  const XmlNode none;
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.child_count(), 0u);
  EXPECT_EQ(none.name(), "");
  EXPECT_EQ(none.text_value(), std::nullopt);
}

// An empty CDATA section is a node and gives an empty text, whereas an element with no child gives
// no value. Predefined entities such as "&amp;" do not split the text, but a comment, a child
// element or a CDATA section next to it makes a second node, and then there is no value.
TEST(XmlDocument, TextValueOnlyForExactlyOneTextOrCdataNode) {
  struct Case {
    std::string element;
    std::optional<std::string> value;
  } cases[] = {
      {"<t>abc</t>", "abc"},
      {"<t><![CDATA[a<b>&c]]></t>", "a<b>&c"},
      {"<t><![CDATA[]]></t>", ""},
      {"<t>a &amp; b &lt;c&gt;</t>", "a & b <c>"},
      {"<t> \t </t>", " \t "},
      {"<t>a\r\nb\rc\nd</t>", "a\nb\nc\nd"},  // the parser's own line-break rule
      {"<t/>", std::nullopt},
      {"<t></t>", std::nullopt},
      {"<t>a<b/>c</t>", std::nullopt},
      {"<t><b>x</b></t>", std::nullopt},
      {"<t>a<!-- c --></t>", std::nullopt},
      {"<t><!-- c --></t>", std::nullopt},
      {"<t>a<![CDATA[b]]></t>", std::nullopt},
      {"<t><?pi x?></t>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    XmlDocument doc;
    doc.load("<r>" + c.element + "</r>");
    EXPECT_EQ(doc.document_element().child(0).text_value(), c.value);
  }
}

TEST(XmlDocument, BrokenDocumentsThrowAndLeaveItInactive) {
  // The last body holds a NUL, so its length is given: 4 characters, the NUL and 4 more make 9.
  // Without the length the string would end at the NUL by itself.
  const std::string cases[] = {
      "",
      "   ",
      "plain text",
      "<t>",
      "<a></b>",
      "<html><body>Not Found<br></body></html>",
      "<t>x</t><u/>",
      "<t a='1' a='2'/>",
      "<t>&nbsp;</t>",
      "<t>\xFF\xFE</t>",                      // not UTF-8
      decl("Shift_JIS") + "<t>\x85\x40</t>",  // unassigned in code page 932
      decl("no-such-encoding") + "<t>x</t>",
      std::string("<t>x\0</t>", 9),  // cut at the NUL: unclosed
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    XmlDocument doc;
    // A good document is loaded first, so the checks after the throw show that a failed load also
    // drops what was there before.
    doc.load("<old/>");
    ASSERT_TRUE(doc.active());
    EXPECT_THROW(doc.load(body), XmlError);
    EXPECT_FALSE(doc.active());
    EXPECT_FALSE(doc.document_element().valid());
  }
}

TEST(XmlDocument, BodyIsCutAtTheFirstNul) {
  XmlDocument doc;
  // 8 characters, the NUL and 7 more make 16. The length is needed for the part after the NUL to
  // reach load at all, where it would be refused as broken if it were parsed.
  doc.load(std::string("<t>x</t>\0<broken", 16));
  EXPECT_EQ(doc.document_element().text_value(), "x");
}

TEST(XmlDocument, ClearDropsTheDocument) {
  XmlDocument doc;
  EXPECT_FALSE(doc.active());
  EXPECT_FALSE(doc.document_element().valid());
  doc.load("<a>1</a>");
  EXPECT_TRUE(doc.active());
  doc.clear();
  EXPECT_FALSE(doc.active());
  EXPECT_FALSE(doc.document_element().valid());
  // A cleared document can be loaded again.
  doc.load("<b>2</b>");
  EXPECT_EQ(doc.document_element().name(), "b");
}

// A named pipe that notices when someone opens it for reading, and then hands that reader
// `content`; a parser that reads external files is caught even where access times are not kept.
class ReadWatch {
 public:
  // The thread starts last, when the pipe exists and the members it uses are set up.
  ReadWatch(std::filesystem::path path, std::string content)
      : path_(std::move(path)), content_(std::move(content)) {
    // mkfifo fails if the path exists, so anything left by an earlier run has to go first.
    std::filesystem::remove(path_);
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    thread_ = std::thread([this] {
      while (!stop_) {
        // Opening for writing without blocking fails while nobody has the pipe open for reading,
        // so success is the sign of a reader. A blocking open would wait for good when no reader
        // comes, and the join in the destructor with it. A reader's own open normally waits for a
        // writer, so it cannot slip past between two tries.
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // fails while no reader
        if (fd >= 0) {
          opened_ = true;
          // The result is of no interest, as opened_ is already set; the content only lets the
          // reader go on as with a normal file.
          if (write(fd, content_.data(), content_.size()) < 0) {
          }
          close(fd);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }
  // The flag comes before the join, or the loop would not end. The pipe is removed only after the
  // thread has stopped opening it.
  ~ReadWatch() {
    stop_ = true;
    thread_.join();
    std::filesystem::remove(path_);
  }
  bool opened() const { return opened_; }

 private:
  std::filesystem::path path_;
  std::string content_;
  // Both flags are shared between the test's thread and the watching thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

TEST(XmlDocument, ExternalEntitiesAndDtdsAreNotRead) {
  const auto dir = std::filesystem::temp_directory_path() / "rh_xml_external";
  std::filesystem::create_directories(dir);
  const std::string marker = "SECRET-MARKER-7f3a";
  const auto secret_file = dir / "secret.txt";
  const auto dtd_file = dir / "ext.dtd";
  const std::string secret_url = "file://" + secret_file.string();
  const std::string dtd_url = "file://" + dtd_file.string();
  // The ways to pull in a file: an external entity in text, the same in an attribute, an external
  // DTD, a parameter entity that loads the DTD, and an XInclude element.
  const std::string cases[] = {
      "<!DOCTYPE t [<!ENTITY x SYSTEM \"" + secret_url + "\">]><t>&x;</t>",
      "<!DOCTYPE t [<!ENTITY x SYSTEM \"" + secret_url + "\">]><t a=\"&x;\">v</t>",
      "<!DOCTYPE t SYSTEM \"" + dtd_url + "\"><t>&y;</t>",
      "<!DOCTYPE t [<!ENTITY % p SYSTEM \"" + dtd_url + "\"> %p;]><t>&y;</t>",
      "<t xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + secret_url +
          "\" parse=\"text\"/></t>",
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    ReadWatch secret(secret_file, marker);
    // The DTD defines y as the marker, so "&y;" would turn into the marker if the DTD were read.
    ReadWatch dtd(dtd_file, "<!ENTITY y \"" + marker + "\">");
    XmlDocument doc;
    // Both outcomes are accepted: a document without the marker anywhere, or a refusal whose
    // message does not quote it. Whether the pipes were opened is checked after either.
    try {
      doc.load(body);
      std::vector<std::string> texts;
      collect(doc.document_element(), texts);
      for (const auto& t : texts) EXPECT_EQ(t.find(marker), std::string::npos) << t;
    } catch (const XmlError& e) {
      EXPECT_EQ(std::string(e.what()).find(marker), std::string::npos);
    }
    EXPECT_FALSE(secret.opened());
    EXPECT_FALSE(dtd.opened());
  }
}

TEST(XmlDocument, EntityExpansionStaysBounded) {
  std::string laughs = "<!DOCTYPE t [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    // Each level refers ten times to the one below, so "&l9;" stands for 10^9 copies of l0 in a
    // document of a few hundred characters a level at most.
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]>";
  std::string quadratic = "<!DOCTYPE t [<!ENTITY big \"" + std::string(100000, 'q') + "\">]><t>";
  // No nesting here, only repetition: 20000 references to 100000 characters would be 2 * 10^9
  // characters, from a body of about 200000. A limit on depth alone would not catch this.
  for (int i = 0; i < 20000; ++i) quadratic += "&big;";
  quadratic += "</t>";
  const std::string cases[] = {
      laughs + "<t>&l9;</t>",
      laughs + "<t a=\"&l9;\"/>",
      quadratic,
  };
  for (const auto& body : cases) {
    // Only the end of the body goes into the trace, since the whole would flood a failure message.
    SCOPED_TRACE(body.substr(body.size() - 40));
    XmlDocument doc;
    try {
      doc.load(body);
    } catch (const XmlError&) {
      continue;  // refused: fine
    }
    // Accepted only with the references left unexpanded: no text value holds the expansion.
    std::vector<std::string> texts;
    collect(doc.document_element(), texts);
    // The limit is 1048576 bytes, far below either expansion even though collect counts nested
    // text more than once.
    EXPECT_LT(total_size(texts), 1u << 20);
    EXPECT_EQ(doc.document_element().text_value(), std::nullopt);
  }
}

}  // namespace
