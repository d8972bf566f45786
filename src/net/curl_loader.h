#pragma once
// libcurl is loaded when the first request needs it, not with the program: the library and the
// two dozen it links (TLS, SSH, LDAP, Kerberos, IDN, HTTP/2) cost several milliseconds of every
// start before the window can be shown. curl_loader.cpp defines the libcurl functions this
// program calls and forwards each to the library, loaded at the first call.
#include <string>

namespace net {

// Why libcurl could not be loaded, or nothing when it is loaded (or not tried yet).
std::string curl_load_error();

}  // namespace net
