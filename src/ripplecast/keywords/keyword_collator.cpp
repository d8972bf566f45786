// KeywordCollator: ICU's collator of one locale over case-folded code page 932 text, with ICU's
// own sort keys written into buffers that are kept between texts.
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ripplecast/keywords/tally.h"
#include "watch/case_fold.h"

namespace ripplecast {

struct KeywordCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
  watch::CaseFolder folder;
  mutable std::u16string folded;
};

KeywordCollator::KeywordCollator(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status) || !impl_->collator) throw std::runtime_error("no collator for locale");
  // Japanese collation tells kana type and width apart only at the fourth level; they are
  // different keywords.
  impl_->collator->setStrength(icu::Collator::QUATERNARY);
}

KeywordCollator::~KeywordCollator() = default;

void KeywordCollator::append_sort_key(std::string_view cp932, std::string& out) const {
  impl_->folder.fold(cp932, impl_->folded);
  const UChar* text = impl_->folded.data();
  const auto length = static_cast<int32_t>(impl_->folded.size());
  const std::size_t at = out.size();
  // Most keys fit in this; a longer one is asked for again with the size ICU named.
  std::size_t room = 4 * impl_->folded.size() + 16;
  for (;;) {
    out.resize(at + room);
    const int32_t n = impl_->collator->getSortKey(
        text, length, reinterpret_cast<uint8_t*>(out.data() + at), static_cast<int32_t>(room));
    if (n > static_cast<int32_t>(room)) {
      room = static_cast<std::size_t>(n);
      continue;
    }
    // The length counts the terminating NUL; 0 stands for a failure (no key).
    out.resize(at + (n > 0 ? static_cast<std::size_t>(n) - 1 : 0));
    return;
  }
}

std::string KeywordCollator::sort_key(std::string_view cp932) const {
  std::string key;
  append_sort_key(cp932, key);
  return key;
}

int KeywordCollator::compare(std::string_view a, std::string_view b) const {
  const int c = sort_key(a).compare(sort_key(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace ripplecast
