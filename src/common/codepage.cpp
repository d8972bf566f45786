#include "common/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace common {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One converter per direction and thread; iconv descriptors carry state and are not shared.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of `in` as possible, appending to `out`. Returns the number of input bytes
  // consumed; errno_out is 0 when everything was converted, else EILSEQ or EINVAL.
  size_t run(std::string_view in, std::string& out, int& errno_out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    errno_out = 0;
    char buffer[4096];
    while (src_left > 0) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      errno_out = (errno == EINVAL) ? EINVAL : EILSEQ;
      break;
    }
    // Flush any pending shift state (none for these encodings, but cheap).
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return in.size() - src_left;
  }

 private:
  iconv_t cd_;
};

Converter& to_cp932() {
  thread_local Converter c("CP932", "UTF-8");
  return c;
}

Converter& from_cp932() {
  thread_local Converter c("UTF-8", "CP932");
  return c;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 with `bad` set to the number of bytes
// of the maximal ill-formed prefix (at least 1). Code point returned in `cp`.
size_t utf8_sequence(std::string_view s, size_t i, uint32_t& cp, size_t& bad) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = b(i);
  bad = 1;
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char ck = b(i + k);
    unsigned char l = (k == 1) ? lo : 0x80;
    unsigned char h = (k == 1) ? hi : 0xBF;
    if (ck < l || ck > h) {
      bad = k;
      return 0;
    }
    cp = (cp << 6) | (ck & 0x3F);
  }
  return len;
}

// Windows' best-fit targets for the JIS-style variants.
const char* best_fit(uint32_t cp) {
  switch (cp) {
    case 0x301C:
      return "\x81\x60";
    case 0x2016:
      return "\x81\x61";
    case 0x2212:
      return "\x81\x7C";
    case 0x00A2:
      return "\x81\x91";
    case 0x00A3:
      return "\x81\x92";
    case 0x00AC:
      return "\x81\xCA";
    default:
      return nullptr;
  }
}

// Converts a run of well-formed UTF-8; characters 932 lacks become "?".
void convert_valid_run(std::string_view run, std::string& out) {
  Converter& conv = to_cp932();
  while (!run.empty()) {
    if (!conv.ok()) {
      for (size_t i = 0; i < run.size();) {
        uint32_t cp;
        size_t bad;
        size_t len = utf8_sequence(run, i, cp, bad);
        out.push_back(cp < 0x80 ? static_cast<char>(cp) : '?');
        i += len ? len : bad;
      }
      return;
    }
    int err = 0;
    size_t used = conv.run(run, out, err);
    if (err == 0) return;
    // Skip the one character iconv refused.
    out.push_back('?');
    uint32_t cp;
    size_t bad;
    size_t len = utf8_sequence(run, used, cp, bad);
    size_t skip = len ? len : bad;
    run.remove_prefix(used + skip);
  }
}

}  // namespace

std::string utf8_to_cp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t run_start = 0;
  size_t i = 0;
  auto flush = [&](size_t end) {
    if (end > run_start) convert_valid_run(utf8.substr(run_start, end - run_start), out);
  };
  while (i < utf8.size()) {
    uint32_t cp;
    size_t bad;
    size_t len = utf8_sequence(utf8, i, cp, bad);
    if (len == 0) {
      flush(i);
      out.push_back('?');
      i += bad;
      run_start = i;
      continue;
    }
    if (const char* fit = best_fit(cp)) {
      flush(i);
      out.append(fit, 2);
      i += len;
      run_start = i;
      continue;
    }
    i += len;
  }
  flush(i);
  return out;
}

std::string cp932_to_utf8(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  Converter& conv = from_cp932();
  while (!cp932.empty()) {
    if (!conv.ok()) {
      for (char c : cp932) {
        if (static_cast<unsigned char>(c) < 0x80) {
          out.push_back(c);
        } else {
          out.append(kReplacementUtf8);
        }
      }
      return out;
    }
    int err = 0;
    size_t used = conv.run(cp932, out, err);
    if (err == 0) break;
    out.append(kReplacementUtf8);
    if (err == EINVAL) break;  // a lead byte cut off at the end
    cp932.remove_prefix(used + 1);
  }
  return out;
}

}  // namespace common
