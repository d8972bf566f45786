#include "ripplecast/keywords/mastodon_tags.h"

#include <nlohmann/json.hpp>

#include "common/codepage.h"

namespace ripplecast {

namespace {

// Nothing the tags hold lies deeper than a few levels; a deeper answer is not theirs.
constexpr std::size_t kMaxDepth = 32;

// Depth 0: outside everything; 1: inside the answer's array; 2: inside a tag.
class TagHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  TagHandler(TagsRead& out, const KeywordProgress& progress, std::size_t max_items)
      : out_(out), progress_(progress), max_items_(max_items) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& text) override {
    if (depth_ == 2 && name_next_) {
      name_next_ = false;
      return take(text);
    }
    return scalar();
  }

  bool start_array(std::size_t) override {
    // The answer is the array; an array in the place of a tag is not one.
    if (depth_ == 1) return not_tags();
    return open();
  }
  bool start_object(std::size_t) override {
    // An object as the answer itself is an error message ({"error": ...}), not the tags.
    if (depth_ == 0) return not_tags();
    return open();
  }
  bool key(string_t& name) override {
    name_next_ = depth_ == 2 && name == "name";
    return true;
  }
  bool end_array() override { return close(); }
  bool end_object() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (out_.failure == report::Failure::None) out_.failure = report::Failure::NotJson;
    return false;
  }

 private:
  bool open() {
    name_next_ = false;
    if (++depth_ > kMaxDepth) return not_tags();
    return true;
  }
  bool close() {
    name_next_ = false;
    if (depth_ > 0) --depth_;
    return true;
  }
  // A plain value as the answer or as an element of its array is not a tag.
  bool scalar() {
    name_next_ = false;
    if (depth_ <= 1) return not_tags();
    return true;
  }
  bool take(const std::string& name) {
    common::Text keyword = common::trim_blanks(common::utf8_to_cp932(name));
    if (keyword.empty()) return true;
    if (out_.keywords.size() >= max_items_) {
      out_.cut = true;
      return false;
    }
    if (progress_) progress_(keyword);
    out_.keywords.push_back(std::move(keyword));
    return true;
  }
  bool not_tags() {
    out_.failure = report::Failure::NotTagList;
    return false;
  }

  TagsRead& out_;
  const KeywordProgress& progress_;
  std::size_t max_items_;
  std::size_t depth_ = 0;
  bool name_next_ = false;
};

}  // namespace

TagsRead read_trending_tags(std::string_view body, const KeywordProgress& progress,
                            std::size_t max_items) {
  TagsRead out;
  TagHandler handler(out, progress, max_items);
  nlohmann::json::sax_parse(body, &handler);
  return out;
}

}  // namespace ripplecast
