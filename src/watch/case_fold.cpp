/*
 * Turns code page 932 text into case-folded UTF-16 so that two texts can be compared unit by unit.
 * The constructor opens one ICU converter, and each fold runs it into the decoded_ buffer and then
 * folds that buffer into the caller's string. Because the const methods share the converter, the
 * buffer and the substitution flag, one CaseFolder must not be used by two threads at once.
 */
#include "watch/case_fold.h"

#include <unicode/stringoptions.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <stdexcept>

namespace watch {

namespace {

// ICU's substitution, noting that it happened.
void substitute_and_tell(const void* context, UConverterToUnicodeArgs* args, const char* units,
                         int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  // Reasons past UCNV_IRREGULAR are notices such as reset or close, not bad input. The reset in
  // fold would otherwise mark every text as damaged.
  if (reason <= UCNV_IRREGULAR) *static_cast<bool*>(const_cast<void*>(context)) = true;
  UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, reason, error);
}

}  // namespace

CaseFolder::CaseFolder() {
  UErrorCode status = U_ZERO_ERROR;
  converter_ = ucnv_open("windows-31j", &status);
  if (U_FAILURE(status)) throw std::runtime_error("no code page 932 converter");
  // Undecodable bytes become U+FFFD; they must not stop a comparison.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter_, substitute_and_tell, &substituted_, nullptr, nullptr, &status);
}

CaseFolder::~CaseFolder() {
  ucnv_close(converter_);
}

void CaseFolder::fold(std::string_view cp932, std::u16string& out, bool* whole) const {
  // Each byte gives at most one unit, substitutes included; folding may lengthen the text.
  decoded_.resize(cp932.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  substituted_ = false;
  ucnv_resetToUnicode(converter_);
  int32_t n = ucnv_toUChars(converter_, decoded_.data(), static_cast<int32_t>(decoded_.size()),
                            cp932.data(), static_cast<int32_t>(cp932.size()), &status);
  if (whole) *whole = !substituted_ && U_SUCCESS(status);
  if (U_FAILURE(status)) n = 0;
  out.resize(static_cast<std::size_t>(n) + 8);
  for (;;) {
    // ICU functions return at once when handed a failed status, so it must be cleared before each
    // try.
    status = U_ZERO_ERROR;
    const int32_t folded = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()),
                                         decoded_.data(), n, U_FOLD_CASE_DEFAULT, &status);
    // On overflow ICU returns the length it needs, so the second pass fits.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(folded));
      continue;
    }
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(folded) : 0);
    return;
  }
}

std::u16string CaseFolder::fold(std::string_view cp932, bool* whole) const {
  std::u16string out;
  fold(cp932, out, whole);
  return out;
}

}  // namespace watch
