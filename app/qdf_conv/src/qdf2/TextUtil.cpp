/*
 * Splits text at a separator and strips white space from both ends, both ASCII and the two-byte
 * UTF-8 forms. The views that trim returns point into the caller's text, so that text must outlive
 * them.
 */
#include "qdf2/TextUtil.h"

namespace qdf_conv::text {

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        // A separator at the end leaves one last empty piece: "a," gives ["a", ""].
        start = end + 1;
    }
}

std::string_view trim(std::string_view text)
{
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    // Pages are ISO 8859-1, so the only white space beyond ASCII is U+0085
    // and U+00A0, held as UTF-8 pairs.
    auto isWidePrefix = [](std::string_view t) {
        // Both bytes must lie inside the view, so a lone trailing 0xC2 byte is never removed.
        return t.size() >= 2 && t[0] == '\xC2' && (t[1] == '\x85' || t[1] == '\xA0');
    };
    auto isWideSuffix = [](std::string_view t) {
        return t.size() >= 2 && t[t.size() - 2] == '\xC2' && (t.back() == '\x85' || t.back() == '\xA0');
    };
    while (true) {
        if (!text.empty() && isSpace(text.front()))
            text.remove_prefix(1);
        else if (isWidePrefix(text))
            text.remove_prefix(2);
        else
            break;
    }
    while (true) {
        if (!text.empty() && isSpace(text.back()))
            text.remove_suffix(1);
        else if (isWideSuffix(text))
            text.remove_suffix(2);
        else
            break;
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr stops at the text's end, so a prefix longer than the text compares unequal instead of
    // throwing.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace qdf_conv::text
