#pragma once
// The walk down a fixed path of element names by which both programs read their feeds
// ("channel" / "item" / "title", or "item" / "title"): at each level the children in document
// order, before each one a pump step and a look at the stop request; every element at the end
// of the path goes to `leaf`. Names compare exactly, as written (no namespace or case rules).
#include <functional>
#include <span>
#include <stop_token>
#include <string_view>

#include "common/pump.h"
#include "xml/xml_document.h"

namespace xml {

// Walks the children of `parent`. False when a stop request ended the walk.
bool walk_path(const XmlNode& parent, std::span<const std::string_view> path,
               const common::Pump& pump, const std::stop_token& stop,
               const std::function<void(const XmlNode&)>& leaf);

}  // namespace xml
