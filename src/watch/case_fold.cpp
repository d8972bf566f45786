#include "watch/case_fold.h"

#include <unicode/stringoptions.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <stdexcept>

namespace watch {

CaseFolder::CaseFolder() {
  UErrorCode status = U_ZERO_ERROR;
  converter_ = ucnv_open("windows-31j", &status);
  if (U_FAILURE(status)) throw std::runtime_error("no code page 932 converter");
  // Undecodable bytes become U+FFFD; they must not stop a comparison.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);
}

CaseFolder::~CaseFolder() {
  ucnv_close(converter_);
}

void CaseFolder::fold(std::string_view cp932, std::u16string& out) const {
  // Each byte gives at most one unit, substitutes included; folding may lengthen the text.
  decoded_.resize(cp932.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetToUnicode(converter_);
  int32_t n = ucnv_toUChars(converter_, decoded_.data(), static_cast<int32_t>(decoded_.size()),
                            cp932.data(), static_cast<int32_t>(cp932.size()), &status);
  if (U_FAILURE(status)) n = 0;
  out.resize(static_cast<std::size_t>(n) + 8);
  for (;;) {
    status = U_ZERO_ERROR;
    const int32_t folded = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()),
                                         decoded_.data(), n, U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(folded));
      continue;
    }
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(folded) : 0);
    return;
  }
}

std::u16string CaseFolder::fold(std::string_view cp932) const {
  std::u16string out;
  fold(cp932, out);
  return out;
}

}  // namespace watch
