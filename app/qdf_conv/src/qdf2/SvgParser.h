#pragma once
// Parses one SVG page of a drawing-data file into its page tree. Children
// outside the supported subset are left out, logged and listed by their XML
// text in the root's skipChildren; only a wrong root or a refused root
// attribute refuses the whole page.
#include "qdf2/SvgElements.h"

#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace qdf_conv {

class DeferredLog;

class SvgParser {
public:
    // The parser's log lines go to the log, or into `deferred` when given.
    SvgParser() = default;
    explicit SvgParser(DeferredLog* deferred) : m_deferred(deferred) {}

    // `text` is UTF-8 (the container turns page bytes into text first).
    // Throws SvgParseException or SvgTransformParseException when the page is
    // refused, and XmlParseError when the text is not well-formed XML.
    SvgElement parse(std::string_view text) const;

    // The same over bytes read as ISO 8859-1, one character per byte.
    SvgElement parseLatin1(std::string_view bytes) const;

private:
    SvgElement parseRoot(const pugi::xml_node& root) const;

    DeferredLog* m_deferred = nullptr;
};

} // namespace qdf_conv
