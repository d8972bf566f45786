/*
 * Builds an XML document in a libxml2 memory buffer, piece by piece, and returns its bytes at the
 * end. The constructor sets the indentation and writes the declaration; later calls pass their
 * text to the writer, and a negative result becomes an XmlError. finish() closes what is open and
 * flushes before it reads the buffer.
 */
#include "xml/xml_writer.h"

#include <libxml/xmlwriter.h>

#include "xml/xml_document.h"

namespace xml {

namespace {

const xmlChar* x(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}

void check(int rc, const char* what) {
  if (rc < 0) throw XmlError(std::string("XML writer: ") + what);
}

}  // namespace

struct XmlWriter::Impl {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlTextWriterPtr writer = buffer ? xmlNewTextWriterMemory(buffer, 0) : nullptr;
  // The writer goes first, because freeing it can still flush output into the buffer.
  ~Impl() {
    if (writer) xmlFreeTextWriter(writer);
    if (buffer) xmlBufferFree(buffer);
  }
};

XmlWriter::XmlWriter() : impl_(std::make_unique<Impl>()) {
  // A failed buffer leaves the writer null too, so one test covers both.
  if (!impl_->writer) throw XmlError("XML writer cannot be created");
  check(xmlTextWriterSetIndent(impl_->writer, 1), "indent");
  check(xmlTextWriterSetIndentString(impl_->writer, BAD_CAST "  "), "indent");
  check(xmlTextWriterStartDocument(impl_->writer, "1.0", "UTF-8", nullptr), "declaration");
}

XmlWriter::~XmlWriter() = default;

void XmlWriter::start_element(std::string_view name) {
  // The temporary string supplies the terminating zero a view may lack, and lives until the call
  // returns.
  check(xmlTextWriterStartElement(impl_->writer, x(std::string(name))), "element");
}

void XmlWriter::attribute(std::string_view name, std::string_view value) {
  check(xmlTextWriterWriteAttribute(impl_->writer, x(std::string(name)), x(std::string(value))),
        "attribute");
}

void XmlWriter::text(std::string_view text) {
  check(xmlTextWriterWriteString(impl_->writer, x(std::string(text))), "text");
}

void XmlWriter::end_element() {
  check(xmlTextWriterEndElement(impl_->writer), "end of element");
}

std::string XmlWriter::finish() {
  check(xmlTextWriterEndDocument(impl_->writer), "end of document");
  check(xmlTextWriterFlush(impl_->writer), "flush");
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(impl_->buffer)),
                     static_cast<std::size_t>(xmlBufferLength(impl_->buffer)));
}

}  // namespace xml
