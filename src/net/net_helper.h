#pragma once
// The program's side of the network helper (net_helper_main.cpp): started at the first request
// and again after it has ended for lack of work.
#include <string>

namespace net {

// A new channel to the helper, for one client, or -1 with `error` saying why there is none.
// `helper` is set to the number of the helper that has it.
int open_helper_channel(std::string& error, unsigned long& helper);
// A channel of that helper ended without its request being taken: the helper is ending (for
// lack of work) or broken, and the next channel goes to a new one.
void helper_refused(unsigned long helper);
// The helper's path, as it is looked for: $RH_NET_HELPER alone when set, else beside the
// executable, in the install rules' folder, and (for programs of the build tree) the build's own.
std::string helper_path(std::string& looked_at);

}  // namespace net
