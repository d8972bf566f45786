// The libxml2 functions of this program, each forwarding to the library loaded at the first
// call. Without the library no parser can be made, so every document fails to load with the
// loader's reason.
#include "xml/xml_loader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <string>

#include "common/shared_library.h"

namespace {

// Defines C functions under libxml2's own names, so callers use the ordinary headers and link to
// these bodies. Each one asks api() for a table of pointers, which the first request fills and
// later ones share. A call goes through only when the table is complete; otherwise it does
// nothing, returns null, or yields the address of an empty per-thread slot. xml_load_error() reads
// the same table, so asking for the reason also triggers the load.
constexpr char kLibrary[] = "libxml2.so.2";

// Each pointer takes its type from the header's declaration, so its signature follows the headers
// this is built with.
struct Api {
  std::string error;
  bool loaded = false;  // every function found
  decltype(&::xmlInitParser) init_parser = nullptr;
  decltype(&::xmlNewParserCtxt) new_parser_ctxt = nullptr;
  decltype(&::xmlFreeParserCtxt) free_parser_ctxt = nullptr;
  decltype(&::xmlCtxtReadMemory) ctxt_read_memory = nullptr;
  decltype(&::xmlDocGetRootElement) doc_get_root_element = nullptr;
  decltype(&::xmlFreeDoc) free_doc = nullptr;
  decltype(&::xmlSetStructuredErrorFunc) set_structured_error_func = nullptr;
  decltype(&::__xmlStructuredError) structured_error = nullptr;
  decltype(&::__xmlStructuredErrorContext) structured_error_context = nullptr;

  Api() {
    // This object ends with the constructor while the pointers are called until exit, so its
    // destructor must leave the library mapped.
    common::SharedLibrary library(kLibrary);
    library.bind(init_parser, "xmlInitParser");
    library.bind(new_parser_ctxt, "xmlNewParserCtxt");
    library.bind(free_parser_ctxt, "xmlFreeParserCtxt");
    library.bind(ctxt_read_memory, "xmlCtxtReadMemory");
    library.bind(doc_get_root_element, "xmlDocGetRootElement");
    library.bind(free_doc, "xmlFreeDoc");
    library.bind(set_structured_error_func, "xmlSetStructuredErrorFunc");
    library.bind(structured_error, "__xmlStructuredError");
    library.bind(structured_error_context, "__xmlStructuredErrorContext");
    loaded = library.complete();
    error = library.error();
  }
};

const Api& api() {
  // A function-local static is built once even when several threads arrive together. A failed load
  // is kept too: nothing tries again in this process.
  static const Api loaded;
  return loaded;
}

// What the error handler slots read as without the library.
thread_local xmlStructuredErrorFunc no_handler = nullptr;
thread_local void* no_context = nullptr;

}  // namespace

namespace xml {

std::string xml_load_error() {
  return api().error;
}

}  // namespace xml

extern "C" {

void xmlInitParser() {
  if (api().loaded) api().init_parser();
}

xmlParserCtxtPtr xmlNewParserCtxt() {
  return api().loaded ? api().new_parser_ctxt() : nullptr;
}

void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt) {
  if (api().loaded) api().free_parser_ctxt(ctxt);
}

xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char* buffer, int size, const char* url,
                            const char* encoding, int options) {
  return api().loaded ? api().ctxt_read_memory(ctxt, buffer, size, url, encoding, options)
                      : nullptr;
}

xmlNodePtr xmlDocGetRootElement(const xmlDoc* doc) {
  return api().loaded ? api().doc_get_root_element(doc) : nullptr;
}

void xmlFreeDoc(xmlDocPtr doc) {
  if (api().loaded) api().free_doc(doc);
}

void xmlSetStructuredErrorFunc(void* ctx, xmlStructuredErrorFunc handler) {
  if (api().loaded) api().set_structured_error_func(ctx, handler);
}

// The header's xmlStructuredError macro dereferences this result, so it must be a real address
// even without the library; a null return would crash a plain read of the handler.
xmlStructuredErrorFunc* __xmlStructuredError() {
  return api().loaded ? api().structured_error() : &no_handler;
}

void** __xmlStructuredErrorContext() {
  return api().loaded ? api().structured_error_context() : &no_context;
}

}  // extern "C"
