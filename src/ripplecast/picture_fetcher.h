#pragma once
// The profile pictures of a search's statuses, fetched and decoded one after the other on a
// thread of their own, with a client of their own: the window stays responsive while a picture
// is on its way, and fills one panel while the next picture arrives. The requests are the same
// and in the same order as when the window fetched them itself.
#include <QImage>
#include <QObject>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"

namespace ripplecast {

class PictureFetcher {
 public:
  // Starts fetching the picture of every address in `urls` through `tmp_dir`; a picture that
  // does not decode is `fallback`, a status without a picture a null image.
  PictureFetcher(const net::HttpSettings& settings, std::vector<std::string> urls,
                 std::filesystem::path tmp_dir, QImage fallback);
  // Ends a request under way and waits for the thread.
  ~PictureFetcher();
  PictureFetcher(const PictureFetcher&) = delete;
  PictureFetcher& operator=(const PictureFetcher&) = delete;

  // Picture n, once it is there; window events are handled meanwhile. Nothing once `stop` is
  // requested or past the last address.
  std::optional<QImage> take(std::size_t n, std::stop_token stop);

 private:
  void run();

  const std::vector<std::string> urls_;
  const std::filesystem::path tmp_dir_;
  const QImage fallback_;
  net::HttpClient client_;
  QObject waker_;  // wakes the window's thread when a picture is there
  std::mutex mutex_;
  std::vector<QImage> done_;  // in the order of urls_
  std::stop_source stop_;
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace ripplecast
