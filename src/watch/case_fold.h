#pragma once
// How the keyword tally and the watch list compare text: code page 932 decoded (undecodable
// bytes as U+FFFD), then Unicode full case folding.
#include <string>
#include <string_view>

struct UConverter;

namespace watch {

class CaseFolder {
 public:
  CaseFolder();
  ~CaseFolder();
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  // The folded UTF-16 text, written over `out`, whose capacity serves the next text. `whole`
  // tells whether every byte was a character of the code page.
  void fold(std::string_view cp932, std::u16string& out, bool* whole = nullptr) const;
  std::u16string fold(std::string_view cp932, bool* whole = nullptr) const;

 private:
  UConverter* converter_ = nullptr;
  mutable std::u16string decoded_;
  mutable bool substituted_ = false;  // set by the converter's callback
};

}  // namespace watch
