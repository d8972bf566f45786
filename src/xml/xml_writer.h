#pragma once
// Writes an XML document (UTF-8, indented) through libxml2's text writer, which escapes what
// the text and attribute values hold.
#include <memory>
#include <string>
#include <string_view>

namespace xml {

class XmlWriter {
 public:
  // Starts the document with its declaration (version 1.0, encoding UTF-8).
  XmlWriter();
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // Names are written as given ("rc:enabled" with its prefix); texts and values are UTF-8.
  // Every call throws XmlError when libxml2 refuses it.
  void start_element(std::string_view name);
  void attribute(std::string_view name, std::string_view value);
  void text(std::string_view text);
  void end_element();
  // Closes what is open and gives the document's bytes.
  std::string finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xml
