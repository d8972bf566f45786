#pragma once
// libxml2 is loaded when the first document is parsed, not with the program: nothing of it is
// needed before the first feed arrives, and mapping it costs memory and time at every start.
// xml_loader.cpp defines the libxml2 functions this program calls and forwards each to the
// library, loaded at the first call.
#include <string>

namespace xml {

// Why libxml2 could not be loaded, or nothing when it is loaded (or not tried yet).
std::string xml_load_error();

}  // namespace xml
