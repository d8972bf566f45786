#pragma once
// INI files (sections in brackets, key=value lines) on raw code page 932 bytes. Keys and
// section names compare ASCII case-insensitively, as the Windows profile functions do.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace common {

class IniFile {
 public:
  IniFile() = default;
  // Missing file: an empty document. Unreadable file: throws FileError.
  static IniFile load(const std::filesystem::path& path);
  static IniFile parse(const std::string& bytes);

  // Values longer than 2047 bytes are cut there, as the profile functions read them.
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  std::string get_string(const std::string& section, const std::string& key,
                         const std::string& fallback = {}) const;
  // Decimal, or hexadecimal with "0x"/"$"; a value that is not a number gives `fallback`.
  long get_int(const std::string& section, const std::string& key, long fallback) const;
  // Keys and values of a section in file order (empty when the section is missing).
  std::vector<std::pair<std::string, std::string>> entries(const std::string& section) const;
  // Line breaks in the value are dropped (a value is one line of the file).
  void set(const std::string& section, const std::string& key, const std::string& value);
  void remove(const std::string& section, const std::string& key);

  // CR LF lines; sections and keys in the order they were read or added.
  std::string serialize() const;
  // Atomic write (common::write_file_atomic).
  void save(const std::filesystem::path& path) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  std::vector<Section> sections_;
  Section* find(const std::string& name);
  const Section* find(const std::string& name) const;
};

}  // namespace common
