// The deployment CA's check of a server chain, with the stand-in services' certificates: their
// test CA, the server certificate it signed (127.0.0.1 and localhost), and the unknown CA's pair.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/trust_chain.h"
#include "support/services.h"

namespace fs = std::filesystem;
using testsupport::Services;

namespace {

fs::path run_file(const std::string& name) {
  return fs::path(Services::get().run_dir()) / name;
}

// The DER bytes of the first certificate of a PEM file of the stand-ins.
std::string der(const std::string& pem_name) {
  FILE* f = std::fopen(run_file(pem_name).c_str(), "r");
  // An empty string means that the file could not be opened or held no readable certificate; the
  // test asserts on it before using the server certificates.
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) return {};
  // Must be null before the call: i2d_X509 then allocates the buffer itself, whereas a set pointer
  // would be written through and moved forward.
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  // A negative n reports an error and is turned into length 0. The bytes are copied here, so the
  // OpenSSL buffer can be released right after.
  std::string bytes(reinterpret_cast<char*>(out), n > 0 ? n : 0);
  OPENSSL_free(out);
  X509_free(cert);
  return bytes;
}

}  // namespace

TEST(TrustChain, OnlyChainsOfTheDeploymentsCaForTheirHost) {
  const std::string server = der("server.pem");
  const std::string rogue = der("rogue-server.pem");
  const std::string ca = der("ca.pem");
  ASSERT_FALSE(server.empty());
  ASSERT_FALSE(rogue.empty());
  // The process id keeps test processes that run side by side out of each other's folder.
  const fs::path scratch = fs::temp_directory_path() / ("rh-trust-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  std::ofstream(scratch / "empty.pem") << "no certificate here\n";
  // Nobody writes to it: loading it as a file would wait for ever.
  ASSERT_EQ(mkfifo((scratch / "pipe.pem").c_str(), 0600), 0);
  struct Case {
    const char* name;
    // DER certificates, the server's own first and any further links after it.
    std::vector<std::string> chain;
    fs::path ca_file;
    const char* host;
    bool accepted;
  };
  // Trust comes from ca_file, not from what the chain brings along: the rogue certificate stays
  // refused with the trusted CA beside it, yet passes against its own CA's file. That accepted row
  // also shows that its refusals are due to the signer and not to a broken certificate.
  const Case cases[] = {
      {"address the certificate names", {server}, run_file("ca.pem"), "127.0.0.1", true},
      {"host name the certificate names", {server}, run_file("ca.pem"), "localhost", true},
      {"host names ignore case", {server}, run_file("ca.pem"), "LocalHost", true},
      {"with its CA sent along", {server, ca}, run_file("ca.pem"), "127.0.0.1", true},
      {"another address", {server}, run_file("ca.pem"), "127.0.0.2", false},
      {"another host name", {server}, run_file("ca.pem"), "trends.example", false},
      {"a name that only starts alike", {server}, run_file("ca.pem"), "localhost.example", false},
      {"no host name", {server}, run_file("ca.pem"), "", false},
      {"signed by an unknown CA", {rogue}, run_file("ca.pem"), "127.0.0.1", false},
      {"the trusted CA sent as a link", {rogue, ca}, run_file("ca.pem"), "127.0.0.1", false},
      {"that CA's own file trusts it", {rogue}, run_file("rogue-ca.pem"), "127.0.0.1", true},
      {"a CA is no server", {ca}, run_file("ca.pem"), "127.0.0.1", false},
      {"no CA file", {server}, fs::path(), "127.0.0.1", false},
      {"a missing CA file", {server}, scratch / "missing.pem", "127.0.0.1", false},
      {"a CA file without certificates", {server}, scratch / "empty.pem", "127.0.0.1", false},
      {"a pipe named as the CA file", {server}, scratch / "pipe.pem", "127.0.0.1", false},
      {"a folder named as the CA file", {server}, scratch, "127.0.0.1", false},
      {"no chain", {}, run_file("ca.pem"), "127.0.0.1", false},
      {"not a certificate",
       {std::string("\x30\x03\x02\x01\x01", 5)},
       run_file("ca.pem"),
       "127.0.0.1",
       false},
      {"a certificate with bytes after it", {server + "x"}, run_file("ca.pem"), "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    // An empty answer means accepted; otherwise it holds the reason, whose wording is not
    // compared.
    const std::string why = net::verify_chain_with_ca(c.chain, c.ca_file, c.host);
    if (c.accepted)
      EXPECT_EQ(why, "") << c.name;
    else
      EXPECT_NE(why, "") << c.name;
  }
  // EXPECT checks let the loop run on, so the folder and its pipe are removed even after a failing
  // row.
  fs::remove_all(scratch);
}
