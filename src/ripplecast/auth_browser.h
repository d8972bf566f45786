#pragma once
// The browser window as the Mastodon authorisation uses it: the user signs in and allows the
// program on the server's own pages, the program only watches which page is shown and reads
// the code from the last one. TfrmSub2 is the real one.
#include <QString>
#include <QUrl>
#include <optional>

#include "common/text.h"

namespace ripplecast {

class AuthBrowser {
 public:
  enum class Wait {
    Loaded,   // a page's document has loaded (or the page moved within itself)
    Closed,   // the user closed the window
    Aborted,  // the program is closing
    Failed,   // a page could not be loaded (no connection, refused certificate)
  };
  virtual ~AuthBrowser() = default;
  // Starts loading the address; false when it cannot be loaded at all.
  virtual bool open_for_user(const common::Text& url) = 0;
  // Waits for the next of the above, however long the user takes.
  virtual Wait wait_next_page() = 0;
  // The address of the page shown now.
  virtual QUrl page_address() const = 0;
  // The "value" of the first input element of the page whose class list holds `class_name`;
  // nothing when there is none or the page cannot be read.
  virtual std::optional<QString> input_value(const QString& class_name) = 0;
  // Ends the wait in progress and every later one.
  virtual void abort_waits() = 0;
};

}  // namespace ripplecast
