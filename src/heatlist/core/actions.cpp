/*
 * Turns list content into a web-search address and into clipboard text.
 */
#include "heatlist/core/actions.h"

#include "common/codepage.h"
#include "common/percent.h"

namespace heatlist {

std::string search_url(const common::DeploySettings& deploy, const common::Text& keyword) {
  const std::string host = deploy.host("websearch");
  if (host.empty()) return {};
  // The keyword becomes UTF-8 before it is escaped, matching the ei=UTF-8 in the tail.
  return "http://" + host + "/search?p=" + common::percent_encode(common::cp932_to_utf8(keyword)) +
         "&aq=-1&oq=&ei=UTF-8&fr=top_ga1_sa&x=wrt";
}

common::Text clipboard_text(const std::vector<common::Text>& entries) {
  return common::join_lines(entries);
}

}  // namespace heatlist
