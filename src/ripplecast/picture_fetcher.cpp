#include "ripplecast/picture_fetcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <utility>

#include "ripplecast/tweet_panels.h"
#include "ripplecast/twitter/statuses.h"

namespace ripplecast {

PictureFetcher::PictureFetcher(const net::HttpSettings& settings, std::vector<std::string> urls,
                               std::filesystem::path tmp_dir, QImage fallback)
    : urls_(std::move(urls)),
      tmp_dir_(std::move(tmp_dir)),
      fallback_(std::move(fallback)),
      client_(settings) {
  done_.reserve(urls_.size());
  client_.set_stop(stop_.get_token());
  thread_ = std::thread([this] { run(); });
}

PictureFetcher::~PictureFetcher() {
  stop_.request_stop();
  thread_.join();
}

void PictureFetcher::run() {
  for (const std::string& url : urls_) {
    if (stop_.stop_requested()) return;
    QImage picture = take_profile_picture(download_picture(client_, url, tmp_dir_), fallback_);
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
  if (n >= urls_.size()) return std::nullopt;
  while (!stop.stop_requested()) {
    {
      const std::lock_guard lock(mutex_);
      if (n < done_.size()) return done_[n];
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return std::nullopt;
}

}  // namespace ripplecast
