#pragma once
// Whether a server's certificate chain leads to a deployment's own CA: for the embedded browser,
// whose engine trusts only the system store, so that it accepts the same servers as the HTTP
// clients do with [tls] ca_file.
#include <filesystem>
#include <string>
#include <vector>

namespace net {

// chain_der: the server's certificates in DER, its own first. Verified against the CA
// certificates of ca_file (PEM) alone, for a TLS server of the name host (a DNS name, or an IPv4
// or IPv6 address without brackets), at the current time. Empty when it verifies; otherwise why
// not.
std::string verify_chain_with_ca(const std::vector<std::string>& chain_der,
                                 const std::filesystem::path& ca_file, const std::string& host);

}  // namespace net
