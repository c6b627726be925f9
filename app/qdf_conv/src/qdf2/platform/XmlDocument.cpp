#include "qdf2/platform/XmlDocument.h"

#include <sstream>

namespace qdf_conv {

XmlDocument::XmlDocument(std::string_view text, XmlTextEncoding encoding)
{
    // The default flags leave DOCTYPE declarations out of the tree and know
    // only the predefined entities, so no entity can expand. Parsing as a
    // fragment keeps text outside the document element, which is then refused
    // below, as pugixml otherwise drops it silently.
    const pugi::xml_encoding pugiEncoding =
        encoding == XmlTextEncoding::latin1 ? pugi::encoding_latin1 : pugi::encoding_utf8;
    const pugi::xml_parse_result result =
        m_document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment, pugiEncoding);
    if (!result)
        throw XmlParseError(std::string("XML parse error: ") + result.description() + " at offset " +
                            std::to_string(result.offset));
    // pugixml tolerates what a document may not hold at its top level:
    // further elements and text.
    int elements = 0;
    for (const pugi::xml_node& node : m_document.children()) {
        if (node.type() == pugi::node_element)
            ++elements;
        else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            throw XmlParseError("XML parse error: text outside the document element");
    }
    if (elements != 1)
        throw XmlParseError(elements == 0 ? "XML parse error: no document element"
                                          : "XML parse error: more than one document element");
}

pugi::xml_node XmlDocument::root() const
{
    return m_document.document_element();
}

std::string_view localName(const pugi::xml_node& element)
{
    std::string_view name = element.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string xmlText(const pugi::xml_node& element)
{
    std::ostringstream out;
    element.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

} // namespace qdf_conv
