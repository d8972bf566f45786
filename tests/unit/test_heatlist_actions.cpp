// Search address, clipboard text, and what the advertisement's response headers name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage.h"
#include "heatlist/core/actions.h"
#include "heatlist/core/advert.h"

namespace {

using common::Text;
using heatlist::AdContentType;
using heatlist::AdKind;

// Checks four small functions that turn plain input into a result without any network or window:
// the search address for a keyword, the text for the clipboard, the picture type read from
// response headers, and whether an advertisement address is fetched at all. Keywords come in as
// code page 932 and leave the search address as percent-encoded UTF-8. Each test runs on its own
// and shares no state with the others.
TEST(SearchUrl, KeywordEncodedAsUtf8) {
  common::DeploySettings deploy;
  EXPECT_EQ(heatlist::search_url(deploy, "a"), "");  // no host configured
  deploy.hosts["websearch"] = "127.0.0.1:8080";
  const std::string head = "http://127.0.0.1:8080/search?p=";
  const std::string tail = "&aq=-1&oq=&ei=UTF-8&fr=top_ga1_sa&x=wrt";
  // A space becomes "+", so a real plus sign has to become %2B to stay distinct. The second byte
  // of 表 in code page 932 equals a backslash; the text must be converted as whole characters
  // before encoding, giving E8 A1 A8. An empty keyword still gives a full address, unlike a
  // missing host.
  const struct {
    Text keyword;
    const char* encoded;
  } cases[] = {
      {"a b", "a+b"},
      {common::utf8_to_cp932("天気 予報"), "%E5%A4%A9%E6%B0%97+%E4%BA%88%E5%A0%B1"},
      {common::utf8_to_cp932("表示"), "%E8%A1%A8%E7%A4%BA"},  // 932 trail byte 0x5C
      {"C++ & 100%", "C%2B%2B+%26+100%25"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(heatlist::search_url(deploy, c.keyword), head + c.encoded + tail) << c.encoded;
}

// The line end follows each entry instead of separating them, so one entry already ends in CR LF
// and an empty entry leaves a blank line. An empty list gives no text at all.
TEST(ClipboardText, EveryEntryEndsInCrLf) {
  EXPECT_EQ(heatlist::clipboard_text({}), "");
  EXPECT_EQ(heatlist::clipboard_text({"a"}), "a\r\n");
  EXPECT_EQ(heatlist::clipboard_text({"a", "", common::utf8_to_cp932("天気")}),
            "a\r\n\r\n" + common::utf8_to_cp932("天気") + "\r\n");
}

TEST(AdContentType, ExtensionFromHeaders) {
  // This result means no header line declared an image; the next one means a line did, but its
  // type is not among those accepted.
  const AdContentType none{AdKind::NotPicture, ""};
  const AdContentType unknown{AdKind::UnknownFormat, ""};
  auto picture = [](const char* ext) { return AdContentType{AdKind::Picture, ext}; };
  struct Case {
    std::vector<std::string> headers;
    AdContentType expected;
  };
  // What follows "image/" is lower-cased, stripped of blanks and cut at "#", and must then match a
  // known type as a whole. So "png#anything" gives png, while "png.exe" and "png; q=1" are
  // unknown.
  const Case cases[] = {
      {{"HTTP/1.1 200 OK", "Content-Type: image/png", "Content-Length: 9"}, picture("png")},
      {{"HTTP/1.1 200 OK", "Content-Type: image/jpeg"}, picture("jpeg")},
      {{"Content-Type: image/jpg"}, picture("jpg")},
      {{"Content-Type: image/gif"}, picture("gif")},
      {{"Content-Type: image/bmp"}, picture("bmp")},
      {{"CONTENT-TYPE: IMAGE/PNG"}, picture("png")},
      {{"Content-Type: image/png#anything"}, picture("png")},
      {{"Content-Type: image/ png \t"}, picture("png")},
      {{"Content-Type: text/html; charset=utf-8"}, none},
      {{"Content-Type:image/png"}, none},  // no space after the colon
      {{"HTTP/1.1 200 OK"}, none},
      {{}, none},
      {{"Content-Type: image/x-weird"}, unknown},
      {{"Content-Type: image/png.exe"}, unknown},
      {{"Content-Type: image/../../x"}, unknown},
      {{"Content-Type: image/"}, unknown},
      {{"Content-Type: image/png; q=1"}, unknown},
      // The first line holding both markers decides, even when it names no image type.
      {{"X-Note: content-type: imagery", "Content-Type: image/png"}, unknown},
  };
  for (const Case& c : cases) {
    // The message shows the last header line; the check for an empty list is needed because back()
    // on an empty vector is undefined.
    EXPECT_EQ(heatlist::ad_content_type(c.headers), c.expected)
        << (c.headers.empty() ? "" : c.headers.back());
  }
}

TEST(AdFetch, OnlyAddressesHoldingHttp) {
  const struct {
    const char* url;
    bool fetch;
  } cases[] = {
      {"http://ad.example/a.png", true},  {"https://ad.example/a.png", true}, {"xhttpx", true},
      {"HTTP://ad.example/a.png", false}, {"ftp://ad.example/a.png", false},  {"", false}};
  for (const auto& c : cases) EXPECT_EQ(heatlist::should_fetch(c.url), c.fetch) << c.url;
}

}  // namespace
