#pragma once
// The HTML of a status's content as the panels show it: plain text, tags dropped, <br> and the
// ends of paragraphs as line breaks, entities decoded, scripts and styles left out, and a link
// shown as its address (mentions and hashtags as their own text, "@user", "#tag"). Read with
// libxml2's HTML parser without network access; broken markup gives what the parser recovers
// (markup nested deeper than the parser reads, some 256 levels, is left out).
#include <string>
#include <string_view>

namespace ripplecast::mastodon {

struct HtmlTextOptions {
  // Leaves out the "RE: <link>" paragraph (class "quote-inline") that servers add to a quote
  // post for clients that cannot show quotes; for a status whose quote is shown otherwise.
  bool drop_quote_inline = false;
};

// UTF-8 in, UTF-8 out. Never throws; what cannot be read at all gives an empty text.
std::string html_to_text(std::string_view html, const HtmlTextOptions& options = {});

}  // namespace ripplecast::mastodon
