/*
 * Carries typed messages over a stream socket in two layers. The lower one sends and receives
 * whole frames, a five-byte header and then the payload; the upper one turns requests and outcomes
 * into flat byte strings and back. These strings hold no field names or tags, so an encoder and
 * its decoder must handle the same fields in the same order. A string that ends too early shows in
 * the ok() that the decoder returns.
 */
#include "net/wire.h"

#include <sys/socket.h>

#include <cerrno>

namespace net::wire {
namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE, which by default ends the process. Size zero succeeds
// without a call.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool recv_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void put_settings(Writer& w, const HttpSettings& s) {
  w.i64(s.read_timeout_ms);
  w.i64(s.connect_timeout_ms);
  w.i64(s.min_bytes_per_s);
  w.i64(s.total_timeout_ms);
  w.flag(s.follow_redirects);
  w.flag(s.allow_https);
  w.str(s.user_agent);
  w.str(s.accept);
  w.str(s.content_type);
  w.strs(s.headers);
  w.str(s.ca_file);
  w.u64(s.max_body);
}

// Must mirror put_settings line for line: swapping two fields of the same type would raise no
// error and only mix up their values.
void get_settings(Reader& r, HttpSettings& s) {
  s.read_timeout_ms = static_cast<long>(r.i64());
  s.connect_timeout_ms = static_cast<long>(r.i64());
  s.min_bytes_per_s = static_cast<long>(r.i64());
  s.total_timeout_ms = static_cast<long>(r.i64());
  s.follow_redirects = r.flag();
  s.allow_https = r.flag();
  s.user_agent = r.str();
  s.accept = r.str();
  s.content_type = r.str();
  s.headers = r.strs();
  s.ca_file = r.str();
  s.max_body = static_cast<std::size_t>(r.u64());
}

}  // namespace

bool write_frame(int fd, char type, std::string_view payload) {
  if (payload.size() > kMaxFrame) return false;
  const auto n = static_cast<std::uint32_t>(payload.size());
  // The length goes out with its high byte first, whatever the host's byte order: 300 bytes give
  // 0, 0, 1, 44.
  const char header[5] = {type, static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8), static_cast<char>(n)};
  return send_all(fd, header, sizeof header) && send_all(fd, payload.data(), payload.size());
}

bool read_frame(int fd, char& type, std::string& payload) {
  unsigned char header[5];
  if (!recv_all(fd, reinterpret_cast<char*>(header), sizeof header)) return false;
  const std::uint32_t n = (std::uint32_t{header[1]} << 24) | (std::uint32_t{header[2]} << 16) |
                          (std::uint32_t{header[3]} << 8) | std::uint32_t{header[4]};
  // Refused before the resize, so a bogus length cannot demand gigabytes of memory.
  if (n > kMaxFrame) return false;
  type = static_cast<char>(header[0]);
  payload.resize(n);
  return recv_all(fd, payload.data(), n);
}

void Writer::u64(std::uint64_t v) {
  for (int i = 7; i >= 0; --i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
}

void Writer::str(std::string_view v) {
  u64(v.size());
  bytes_.append(v);
}

void Writer::strs(const std::vector<std::string>& v) {
  u64(v.size());
  for (const std::string& s : v) str(s);
}

std::uint64_t Reader::u64() {
  if (rest_.size() < 8) {
    ok_ = false;
    // Dropping the remainder makes later reads fail too, so a caller can read all its fields and
    // check ok() once at the end.
    rest_ = {};
    return 0;
  }
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(rest_[i]);
  rest_.remove_prefix(8);
  return v;
}

bool Reader::flag() {
  if (rest_.empty()) {
    ok_ = false;
    return false;
  }
  const bool v = rest_[0] != 0;
  rest_.remove_prefix(1);
  return v;
}

std::string Reader::str() {
  const std::uint64_t n = u64();
  if (n > rest_.size()) {
    ok_ = false;
    rest_ = {};
    return {};
  }
  std::string v(rest_.substr(0, n));
  rest_.remove_prefix(n);
  return v;
}

std::vector<std::string> Reader::strs() {
  const std::uint64_t n = u64();
  std::vector<std::string> v;
  // Each string takes at least its length's eight bytes.
  if (n > rest_.size() / 8) {
    ok_ = false;
    rest_ = {};
    return v;
  }
  // The count is bounded by now, 80 remaining bytes allowing at most 10 strings, so the reserve
  // stays in proportion to the input.
  v.reserve(n);
  for (std::uint64_t i = 0; i < n && ok_; ++i) v.push_back(str());
  return v;
}

std::string encode(const Request& r) {
  Writer w;
  put_settings(w, r.settings);
  w.flag(r.post);
  w.str(r.url);
  w.str(r.body);
  w.strs(r.cookies);
  return w.bytes();
}

bool decode(std::string_view bytes, Request& r) {
  Reader in(bytes);
  get_settings(in, r.settings);
  r.post = in.flag();
  r.url = in.str();
  r.body = in.str();
  r.cookies = in.strs();
  return in.ok();
}

std::string encode(const Outcome& o) {
  Writer w;
  w.str(o.message);
  w.i64(o.status);
  w.u64(static_cast<std::uint64_t>(o.kind));
  w.strs(o.headers);
  w.strs(o.cookies);
  return w.bytes();
}

bool decode(std::string_view bytes, Outcome& o) {
  Reader in(bytes);
  o.message = in.str();
  o.status = static_cast<long>(in.i64());
  const std::uint64_t kind = in.u64();
  // A number above that of Other becomes Other instead of being cast to a value the enum does not
  // name.
  o.kind = kind <= static_cast<std::uint64_t>(HttpFailure::Other) ? static_cast<HttpFailure>(kind)
                                                                  : HttpFailure::Other;
  o.headers = in.strs();
  o.cookies = in.strs();
  return in.ok();
}

}  // namespace net::wire
