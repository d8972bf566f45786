#pragma once
// What HttpClient and the network helper say to each other. Each client has a channel, a
// stream socket that carries its requests one after another: frames of a type byte, a 32-bit
// length and that many bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace net::wire {

enum Frame : char {
  kRequest = 'R',   // client: the request
  kAccepted = 'A',  // helper: the request was read and is now carried out
  kBody = 'B',      // helper: body bytes as they arrive
  kDone = 'D',      // helper: the answer was a success
  kFailed = 'E',    // helper: the request failed
};

// The helper is started with this as its argument and refuses to run with another: a program
// that runs on while its package is upgraded must not speak to a helper of another version.
inline constexpr char kProtocol[] = "rh-net-2";

// The control socket's one message: a datagram with a client's channel attached.
inline constexpr char kChannel = 'C';

// Frames larger than this are refused: a body comes in chunks, everything else is small.
inline constexpr std::uint32_t kMaxFrame = 64u << 20;

// Whole frames over a blocking socket; false when the peer has gone or the frame is broken.
bool write_frame(int fd, char type, std::string_view payload);
bool read_frame(int fd, char& type, std::string& payload);

class Writer {
 public:
  void u64(std::uint64_t v);
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void flag(bool v) { bytes_.push_back(v ? 1 : 0); }
  void str(std::string_view v);
  void strs(const std::vector<std::string>& v);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what a Writer wrote; any shortfall sets ok() false and yields zeros and empties.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  std::uint64_t u64();
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  bool flag();
  std::string str();
  std::vector<std::string> strs();
  bool ok() const { return ok_; }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

struct Request {
  HttpSettings settings;
  bool post = false;
  std::string url;
  std::string body;
  std::vector<std::string> cookies;  // the client's cookies, for a channel that is new
};

struct Outcome {
  std::string message;  // failures only
  long status = 0;
  HttpFailure kind = HttpFailure::Other;
  std::vector<std::string> headers;
  std::vector<std::string> cookies;
};

std::string encode(const Request& r);
bool decode(std::string_view bytes, Request& r);
std::string encode(const Outcome& o);
bool decode(std::string_view bytes, Outcome& o);

}  // namespace net::wire
