#pragma once
// The copy and web-search actions on Heatlist's lists.
#include <string>
#include <vector>

#include "common/deploy.h"
#include "common/text.h"

namespace heatlist {

// "http://" + deploy [hosts] "websearch" + "/search?p=" + the keyword (932, sent as the
// percent-encoded bytes of its UTF-8 form) + the fixed tail; empty without that host.
std::string search_url(const common::DeploySettings& deploy, const common::Text& keyword);

// The clipboard text of some entries: each followed by CR LF, the last one too; no entries give
// the empty text.
common::Text clipboard_text(const std::vector<common::Text>& entries);

}  // namespace heatlist
