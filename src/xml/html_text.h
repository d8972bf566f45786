#pragma once
// The text of a piece of HTML, as libxml2's HTML parser reads it: no network, character and
// HTML's own named references resolved, nothing else expanded.
#include <string>
#include <string_view>

namespace xml {

// Every text node of the fragment (UTF-8) joined in document order; script and style contents
// left out. Blanks are kept as they are. Empty for a fragment with no text.
std::string html_to_text(std::string_view html);

}  // namespace xml
