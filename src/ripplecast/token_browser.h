#pragma once
// The browser window as the token flow drives it; TfrmSub2 is the real one.
#include "common/text.h"

namespace ripplecast {

// What the flow asks of the browser window. Every wait answers false when it gave up (time-out,
// failed load, aborted).
class TokenBrowser {
 public:
  virtual ~TokenBrowser() = default;
  virtual void Log_Out() = 0;
  virtual void choose_navigation_complete() = 0;
  virtual void choose_document_complete() = 0;
  virtual bool WaitNavigate(const common::Text& url) = 0;
  virtual bool WaitRefresh() = 0;
  virtual void AutoInput(const common::Text& tag, const common::Text& type,
                         const common::Text& value, const common::Text& field_name) = 0;
  virtual bool WaitClick2(const common::Text& tag, const common::Text& id) = 0;
  // The current document's HTML; throws when it cannot be read.
  virtual common::Text GetSource() = 0;
  // Ends the wait in progress and every later one.
  virtual void abort_waits() = 0;
};

}  // namespace ripplecast
