#pragma once
// What the error boxes say about a failure: for a request, a short Japanese sentence with the
// technical detail after it; other failures keep their own message (UTF-8).
#include <exception>
#include <string>

#include "net/http_client.h"

namespace net {

// "サーバーに接続できませんでした. (Couldn't connect to server: ...)"
std::string failure_text(const HttpError& error);
// An HttpError as above; any other exception: its own message.
std::string failure_text(const std::exception& error);

}  // namespace net
