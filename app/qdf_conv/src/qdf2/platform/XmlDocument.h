#pragma once
// XML parsing for SVG pages over pugixml: no DOCTYPE processing, no custom
// entities. A document that is not well-formed throws XmlParseError.
#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qdf_conv {

class XmlParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class XmlTextEncoding { utf8, latin1 };

class XmlDocument {
public:
    XmlDocument(std::string_view text, XmlTextEncoding encoding);

    // The document element.
    pugi::xml_node root() const;

private:
    pugi::xml_document m_document;
};

// The part of a name after its namespace prefix ("svg:svg" -> "svg").
std::string_view localName(const pugi::xml_node& element);

// The element serialised back to XML, without indentation.
std::string xmlText(const pugi::xml_node& element);

// ISO 8859-1 bytes (one character per byte) as UTF-8 text.
std::string latin1ToUtf8(std::string_view bytes);

} // namespace qdf_conv
