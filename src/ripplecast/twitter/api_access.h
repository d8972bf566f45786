#pragma once
// How the Twitter calls reach the API client `IdHTTP1`: the client of the moment, and its
// re-creation after a failed call (`Init_IdTTTP1`). Kept as two callbacks so this library does
// not depend on the holder; api_access_holder.h adapts ripplecast::ApiClient.
#include <functional>

#include "net/http_client.h"

namespace ripplecast {

struct ApiClientAccess {
  std::function<net::HttpClient&()> current;
  std::function<void()> recreate;
};

}  // namespace ripplecast
