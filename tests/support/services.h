#pragma once
// Access to the local stand-in services from tests: their addresses, the CA file, the request
// log, and a deploy.ini for a temporary program folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

class Services {
 public:
  static const Services& get() {
    static Services s;
    return s;
  }
  // "http://127.0.0.1:PORT" of a service.
  std::string base(const std::string& name) const {
    return svc(name).at("base").get<std::string>();
  }
  // "127.0.0.1:PORT" of a service, as deploy.ini names hosts.
  std::string host(const std::string& name) const {
    return svc(name).at("host").get<std::string>();
  }
  std::string ca_file() const { return info_.at("ca_file").get<std::string>(); }
  std::string run_dir() const { return dir_; }
  std::string fixtures() const { return info_.at("fixtures").get<std::string>(); }

  // Number of requests recorded so far; pass it to requests_since() to see only newer ones.
  size_t mark() const { return all().size(); }
  std::vector<nlohmann::json> requests_since(size_t mark, const std::string& service = {}) const {
    std::vector<nlohmann::json> out;
    auto v = all();
    for (size_t i = mark; i < v.size(); ++i)
      if (service.empty() || v[i].at("service") == service) out.push_back(v[i]);
    return out;
  }
  std::vector<nlohmann::json> all() const { return read_lines(info_.at("log").get<std::string>()); }

  // The most connections to `service` that were open at once among those that carried the
  // requests since `mark` (told apart by their client ports), of those whose query holds `tag`
  // when one is given (tests side by side use the same service); one still open counts as open.
  size_t max_open_connections(size_t mark, const std::string& service,
                              const std::string& tag = {}) const {
    std::set<long> peers;
    for (const auto& r : requests_since(mark, service))
      if (tag.empty() || r.value("query", "").find(tag) != std::string::npos)
        peers.insert(r.at("peer").get<long>());
    std::vector<std::pair<double, int>> events;  // time, +1 open / -1 close
    for (const auto& c : read_lines(info_.at("connections").get<std::string>())) {
      if (c.at("service") != service || !peers.count(c.at("peer").get<long>())) continue;
      events.emplace_back(c.at("time").get<double>(), c.at("event") == "open" ? 1 : -1);
    }
    std::sort(events.begin(), events.end());
    long open = 0, most = 0;
    for (const auto& e : events) most = std::max(most, open += e.second);
    return static_cast<size_t>(most);
  }

  // Writes <folder>/deploy.ini pointing every host at the stand-ins (program: ripplecast|heatlist).
  // feed_prefix goes after the keyword feed hosts ("/set2", "/turn/<tag>").
  void write_deploy(const std::filesystem::path& folder, const std::string& program,
                    const std::string& feed_prefix = {}) const {
    std::string src = std::getenv("RH_SOURCE_DIR") ? std::getenv("RH_SOURCE_DIR") : ".";
    std::string cmd = "python3 '" + src + "/tests/services/make_deploy.py' '" + dir_ + "' '" +
                      (folder / "deploy.ini").string() + "' " + program;
    if (!feed_prefix.empty()) cmd += " '" + feed_prefix + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_deploy failed");
  }

 private:
  Services() {
    const char* d = std::getenv("RH_SERVICES_DIR");
    if (!d) throw std::runtime_error("RH_SERVICES_DIR not set: run through ctest");
    dir_ = d;
    std::ifstream in(dir_ + "/ports.json");
    if (!in) throw std::runtime_error("stand-in services not running (no ports.json)");
    info_ = nlohmann::json::parse(in);
  }
  const nlohmann::json& svc(const std::string& name) const { return info_.at("services").at(name); }
  static std::vector<nlohmann::json> read_lines(const std::string& file) {
    std::vector<nlohmann::json> out;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only whole lines: the stand-ins may be writing the last one while it is read.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      if (end > start) out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    return out;
  }
  std::string dir_;
  nlohmann::json info_;
};

// Test cipher settings, the same as tests/services/make_deploy.py writes.
inline constexpr const char* kTestKey = "TestKey12345";
inline const std::string kTestIv = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

}  // namespace testsupport
