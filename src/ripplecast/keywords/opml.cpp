/*
 * Reads and writes the source list as OPML and merges a read file into an existing list. read_opml
 * walks the outlines and sorts them into user sources, built-in switches and a count of unusable
 * addresses; import_sources then applies that result to the list, and import_message words the
 * counts. write_opml produces the attributes read_outline looks for, so a change to one side needs
 * the same change on the other.
 */
#include "ripplecast/keywords/opml.h"

#include <exception>
#include <unordered_set>

#include "common/ascii.h"
#include "common/text.h"
#include "xml/xml_document.h"
#include "xml/xml_writer.h"

namespace ripplecast {

namespace {

constexpr const char* kPrefix = "rc";

std::string attribute(const xml::XmlNode& n, std::string_view name, std::string_view ns = {}) {
  return common::trim_blanks(n.attribute(name, ns).value_or(std::string()));
}

// An element named "outline" in some other namespace does not count.
bool is_outline(const xml::XmlNode& n) {
  return n.is_element() && n.local_name() == "outline" && n.namespace_uri().empty();
}

// Finds the table position for an operation, ignoring ASCII case. An operation the table lacks
// gives nothing, and read_outline then drops the outline without counting it.
std::optional<std::size_t> builtin_index(std::string_view operation) {
  const auto& table = feed_table();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (common::ascii_iequal(operation, table[i].operation)) return i;
  return std::nullopt;
}

void read_outline(const xml::XmlNode& n, OpmlSources& out) {
  const std::string enabled = attribute(n, "enabled", kOpmlNamespace);
  // Only "0" switches a source off; a missing attribute, as in files from other readers, leaves it
  // on.
  const bool on = enabled != "0";
  // Tested first and left early, because an exported built-in source also carries an xmlUrl and
  // would otherwise be read as a source of the user.
  if (const std::string op = attribute(n, "builtin", kOpmlNamespace); !op.empty()) {
    if (const std::optional<std::size_t> i = builtin_index(op)) out.builtin.emplace_back(*i, on);
    return;
  }
  const std::string type = common::ascii_lower(attribute(n, "type"));
  KeywordSource s;
  s.enabled = on;
  // Has to come before the test of `type`: write_outline gives a Mastodon server the type "link",
  // which the last branch discards.
  if (common::ascii_iequal(attribute(n, "kind", kOpmlNamespace), "mastodon")) {
    s.kind = SourceKind::Mastodon;
    s.address = attribute(n, "url");
    if (s.address.empty()) s.address = attribute(n, "xmlUrl");
  } else if (type.empty() || type == "rss" || type == "atom") {
    s.address = attribute(n, "xmlUrl");
    if (s.address.empty()) return;  // a folder, or a note: no feed of its own
  } else {
    return;  // links, includes and the like
  }
  if (address_problem(s.address)) {
    ++out.unusable;
    return;
  }
  s.name = clean_name(attribute(n, "text"));
  if (s.name.empty()) s.name = clean_name(attribute(n, "title"));
  // The last resort is the host, so a feed with neither text nor title still gets a name.
  if (s.name.empty()) s.name = clean_name(host_of(s.address));
  out.sources.push_back(std::move(s));
}

// A built-in source without a host arrives with an empty address. It is written without type and
// xmlUrl but keeps its operation and switch, so an import can still restore the switch.
void write_outline(xml::XmlWriter& w, const KeywordSource& s, const std::string& address) {
  w.start_element("outline");
  const bool mastodon = !s.builtin && s.kind == SourceKind::Mastodon;
  if (!address.empty()) w.attribute("type", mastodon ? "link" : "rss");
  w.attribute("text", s.name);
  w.attribute("title", s.name);
  if (!address.empty()) w.attribute(mastodon ? "url" : "xmlUrl", address);
  const std::string rc = std::string(kPrefix) + ":";
  if (s.builtin) w.attribute(rc + "builtin", s.builtin->operation);
  if (mastodon) w.attribute(rc + "kind", "mastodon");
  w.attribute(rc + "enabled", s.enabled ? "1" : "0");
  w.end_element();
}

}  // namespace

OpmlRead read_opml(const std::string& bytes) {
  OpmlRead out;
  xml::XmlDocument doc;
  try {
    doc.load(bytes);
  } catch (const std::exception& e) {
    out.error = std::string("OPMLファイルとして読めません: XML文書として正しくありません (") +
                e.what() + ").";
    return out;
  }
  const xml::XmlNode root = doc.document_element();
  if (!root.is_element() || root.local_name() != "opml" || !root.namespace_uri().empty()) {
    out.error = "OPMLファイルではありません (最上位の要素が opml ではありません).";
    return out;
  }
  xml::XmlNode body;
  // Stops at the first body element; later ones are not read.
  for (xml::XmlNode c = root.child(0); c.valid() && !body.valid(); c = c.next_sibling())
    if (c.is_element() && c.local_name() == "body" && c.namespace_uri().empty()) body = c;
  if (!body.valid()) {
    out.error = "OPMLファイルではありません (body 要素がありません).";
    return out;
  }
  OpmlSources sources;
  // Every outline in document order, the nested ones flat; a stack of where each level goes on
  // instead of recursion, however deep the folders.
  std::vector<xml::XmlNode> next{body.child(0)};
  while (!next.empty()) {
    xml::XmlNode n = next.back();
    if (!n.valid()) {
      next.pop_back();
      continue;
    }
    // The level's slot moves on to the sibling before the children are pushed, so the walk resumes
    // there once they are done. For folder A holding B, followed by C, the order is A, B, C.
    next.back() = n.next_sibling();
    // Skips the element together with everything below it, since its children are never pushed.
    if (!is_outline(n)) continue;
    read_outline(n, sources);
    next.push_back(n.child(0));
  }
  out.sources = std::move(sources);
  return out;
}

std::string write_opml(const SourceList& list, const common::DeploySettings& deploy) {
  xml::XmlWriter w;
  w.start_element("opml");
  w.attribute("version", "2.0");
  // Declares the prefix on the root element; the "rc:" attributes of every outline depend on it.
  w.attribute(std::string("xmlns:") + kPrefix, kOpmlNamespace);
  w.start_element("head");
  w.start_element("title");
  w.text("Ripplecast の取得元");
  w.end_element();
  w.end_element();
  w.start_element("body");
  for (const KeywordSource& s : list)
    write_outline(w, s, s.builtin ? request_url(s, deploy) : s.address);
  w.end_element();
  w.end_element();
  return w.finish();
}

ImportCount import_sources(SourceList& list, const OpmlSources& file,
                           const common::DeploySettings& deploy) {
  ImportCount count;
  count.unusable = file.unusable;
  for (const auto& [index, on] : file.builtin) {
    // Entries are matched by their address in the feed table, not by name. If the file names a
    // built-in source twice, the later switch stands.
    for (KeywordSource& s : list)
      if (s.builtin == &feed_table()[index]) s.enabled = on;
    ++count.builtin;
  }
  // Addresses are compared byte for byte. Built-in sources go in under their deployment address,
  // so a file listing the same feed as a plain one does not add it again.
  std::unordered_set<std::string> held;
  for (const KeywordSource& s : list) {
    const std::string address = s.builtin ? request_url(s, deploy) : s.address;
    if (!address.empty()) held.insert(address);
  }
  std::size_t users = user_source_count(list);
  for (const KeywordSource& s : file.sources) {
    if (held.count(s.address)) {
      ++count.duplicates;
      continue;
    }
    // Checked after the duplicates, so an address already held is never counted as over the limit.
    // With 999 user sources and three new addresses, one is added and two are counted here.
    if (users >= kMaxUserSources) {
      ++count.over_limit;
      continue;
    }
    // Makes a second outline with the same address in this file count as a duplicate.
    held.insert(s.address);
    list.push_back(s);
    ++users;
    ++count.added;
  }
  return count;
}

// The first sentence appears even when nothing was added; the others only when their count is not
// zero.
std::string import_message(const ImportCount& c) {
  std::string out = std::to_string(c.added) + " 件の取得元を追加しました.";
  if (c.duplicates)
    out += "\nすでにある " + std::to_string(c.duplicates) + " 件は追加していません.";
  if (c.unusable)
    out +=
        "\nhttp・https のアドレスではない " + std::to_string(c.unusable) + " 件は追加していません.";
  if (c.over_limit)
    out += "\n上限の " + std::to_string(kMaxUserSources) + " 件を超える " +
           std::to_string(c.over_limit) + " 件は追加していません.";
  if (c.builtin)
    out += "\n組み込みの取得元 " + std::to_string(c.builtin) + " 件の有効・無効を読み込みました.";
  return out;
}

}  // namespace ripplecast
