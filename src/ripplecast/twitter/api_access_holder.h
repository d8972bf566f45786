#pragma once
// ApiClientAccess over the window's ApiClient holder (header only: the window links the holder).
#include "ripplecast/keywords/api_client.h"
#include "ripplecast/twitter/api_access.h"

namespace ripplecast {

inline ApiClientAccess access_of(ApiClient& holder) {
  return {[&holder]() -> net::HttpClient& { return holder.http(); },
          [&holder] { holder.Init_IdTTTP1(); }};
}

}  // namespace ripplecast
