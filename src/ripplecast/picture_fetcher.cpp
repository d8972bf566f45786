#include "ripplecast/picture_fetcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <future>
#include <utility>

#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/statuses.h"

namespace ripplecast {

PictureFetcher::PictureFetcher(net::HttpClient& client, std::filesystem::path tmp_dir,
                               QImage fallback)
    : tmp_dir_(std::move(tmp_dir)), fallback_(std::move(fallback)) {
  clients_.push_back(&client);
  while (clients_.size() < kSideBySide) {
    more_clients_.push_back(std::make_unique<net::HttpClient>(client.settings()));
    clients_.push_back(more_clients_.back().get());
  }
  for (net::HttpClient* c : clients_) c->set_stop(stop_.get_token());
  decoder_ = std::thread([this] { decode(stop_.get_token()); });
  fetcher_ = std::thread([this] { fetch(stop_.get_token()); });
}

PictureFetcher::~PictureFetcher() {
  stop_.request_stop();
  fetcher_.join();
  decoder_.join();
  clients_.front()->set_stop({});
}

void PictureFetcher::start(std::vector<std::string> urls) {
  {
    const std::lock_guard lock(mutex_);
    if (urls_) return;
    done_.reserve(urls.size());
    urls_ = std::move(urls);
  }
  changed_.notify_all();
  // A window waiting for picture 0 of no pictures at all learns that there are none.
  QMetaObject::invokeMethod(
      &waker_, [] {}, Qt::QueuedConnection);
}

void PictureFetcher::fetch(std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return urls_.has_value(); })) return;
  }
  // The addresses stay as they are from here on. Picture n goes on client n % 4: when the
  // oldest download is in, its client takes the next address.
  const std::vector<std::string>& urls = *urls_;
  std::deque<std::optional<std::future<std::string>>> under_way;
  std::size_t next = 0;
  for (std::size_t n = 0; n < urls.size(); ++n) {
    while (next < urls.size() && under_way.size() < kSideBySide) {
      const std::string& url = urls[next];
      // No request for a picture that could not be stored, nor for an address of another kind.
      if (can_store_pictures(tmp_dir_) && is_picture_address(url))
        under_way.push_back(clients_[next % kSideBySide]->start_get(url));
      else
        under_way.push_back(std::nullopt);
      ++next;
    }
    std::optional<std::string> bytes;
    if (under_way.front()) {
      try {
        bytes = under_way.front()->get();
      } catch (const std::exception&) {
        // A picture that does not come: the panel shows without it.
      }
    }
    under_way.pop_front();
    if (stop.stop_requested()) return;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] { return fetched_.size() < kMaxWaiting; })) return;
      fetched_.push_back({&urls[n], std::move(bytes)});
    }
    changed_.notify_all();
  }
  {
    const std::lock_guard lock(mutex_);
    fetch_ended_ = true;
  }
  changed_.notify_all();
}

void PictureFetcher::decode(std::stop_token stop) {
  while (true) {
    std::optional<Fetched> next;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] { return !fetched_.empty() || fetch_ended_; })) return;
      if (fetched_.empty()) return;
      next = std::move(fetched_.front());
      fetched_.pop_front();
    }
    changed_.notify_all();
    // Through the picture folder as ever: stored under its name, read back, deleted.
    std::optional<std::filesystem::path> file;
    if (next->bytes) file = store_picture(*next->url, *next->bytes, tmp_dir_);
    QImage picture = take_profile_picture(file, fallback_);
    {
      const std::lock_guard lock(mutex_);
      done_.push_back(std::move(picture));
    }
    // An empty call queued to the window's thread ends its wait for events.
    QMetaObject::invokeMethod(
        &waker_, [] {}, Qt::QueuedConnection);
  }
}

std::optional<QImage> PictureFetcher::take(std::size_t n, std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      const std::lock_guard lock(mutex_);
      if (urls_ && n >= urls_->size()) return std::nullopt;
      if (n < done_.size()) return done_[n];
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return std::nullopt;
}

}  // namespace ripplecast
