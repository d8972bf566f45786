#pragma once
// The profile pictures of a search's statuses, downloaded four at a time by a thread of their
// own, with clients of their own, while a second thread stores, reads and deletes each in the
// picture folder in the order of the statuses: the window stays responsive while a picture is
// on its way, and fills each panel as its picture is in, in slot order. The requests are the
// same as when the window fetched them itself; they are started in the order of the statuses.
#include <QImage>
#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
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
  // Ready to fetch pictures with `client` (nothing else uses it meanwhile) and three more made
  // as it is, through `tmp_dir`; a picture that does not decode is `fallback`, a status without
  // a picture a null image. Made on the window's thread.
  PictureFetcher(net::HttpClient& client, std::filesystem::path tmp_dir, QImage fallback);
  // Ends a request under way and waits for both threads.
  ~PictureFetcher();
  PictureFetcher(const PictureFetcher&) = delete;
  PictureFetcher& operator=(const PictureFetcher&) = delete;

  // Starts fetching the picture of every address in `urls`, in their order; once only, from
  // any thread.
  void start(std::vector<std::string> urls);
  // Picture n, once it is there; window events are handled meanwhile. Nothing once `stop` is
  // requested or past the last address.
  std::optional<QImage> take(std::size_t n, std::stop_token stop);

 private:
  // Downloaded pictures waiting for the decoder: a few, however large each may be.
  static constexpr std::size_t kMaxWaiting = 4;
  // Downloads under way at once (each on a client of its own).
  static constexpr std::size_t kSideBySide = 4;
  struct Fetched {
    const std::string* url;
    std::optional<std::string> bytes;  // nothing for a failed download
  };

  void fetch(std::stop_token stop);
  void decode(std::stop_token stop);

  const std::filesystem::path tmp_dir_;
  const QImage fallback_;
  std::vector<net::HttpClient*> clients_;
  std::vector<std::unique_ptr<net::HttpClient>> more_clients_;
  QObject waker_;  // wakes the window's thread when a picture is there
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<std::vector<std::string>> urls_;  // once start() has been called
  std::deque<Fetched> fetched_;                   // in the order of the addresses
  bool fetch_ended_ = false;
  std::vector<QImage> done_;  // in the order of the addresses
  std::stop_source stop_;
  // Last: they start once everything they use exists.
  std::thread decoder_;
  std::thread fetcher_;
};

}  // namespace ripplecast
