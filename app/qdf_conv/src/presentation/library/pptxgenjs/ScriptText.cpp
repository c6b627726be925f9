/*
 * Converts text between UTF-8 on the C++ side and the script engine's UTF-16 strings. ScriptString
 * decodes UTF-8 into an engine string that it owns and releases. toUtf8 encodes an engine string
 * back. Malformed UTF-8 and unpaired surrogates become U+FFFD.
 */
#include "presentation/library/pptxgenjs/ScriptText.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstring>
#include <vector>

namespace qdf_conv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// U+00E9 becomes C3 A9. Callers pass only scalar values up to U+10FFFF.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void appendUtf16(std::vector<JSChar>& out, char32_t code)
{
    if (code < 0x10000) {
        out.push_back(static_cast<JSChar>(code));
    } else {
        // U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
        code -= 0x10000;
        out.push_back(static_cast<JSChar>(0xD800 + (code >> 10)));
        out.push_back(static_cast<JSChar>(0xDC00 + (code & 0x3FF)));
    }
}

// Decodes UTF-8, taking each malformed sequence as one U+FFFD.
std::vector<JSChar> utf8ToUtf16(const std::string& text)
{
    std::vector<JSChar> out;
    // Each byte yields at most one UTF-16 unit, so the byte count bounds the size.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        }
        // A bare continuation byte, a lead byte of F8 or above, or a sequence cut off by the end
        // of the text leaves valid false.
        bool valid = length > 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                valid = false;
            } else {
                code = (code << 6) | (bytes[i + k] & 0x3F);
            }
        }
        // This rejects overlong forms, values past U+10FFFF and surrogates. The replacement skips
        // only the lead byte, so overlong C0 80 yields two U+FFFD.
        valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            appendUtf16(out, code);
            i += length;
        } else {
            out.push_back(static_cast<JSChar>(kReplacement));
            ++i;
        }
    }
    return out;
}

bool isAscii(const std::string& text)
{
    for (unsigned char c : text) {
        if (c == 0 || c >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

ScriptString::ScriptString(const std::string& text)
{
    // A NUL byte would end the C string early, so text containing one takes the counted UTF-16
    // path.
    if (isAscii(text)) {
        // The engine keeps pure ASCII as one byte per character.
        m_string = JSStringCreateWithUTF8CString(text.c_str());
    } else {
        const std::vector<JSChar> characters = utf8ToUtf16(text);
        m_string = JSStringCreateWithCharacters(characters.data(), characters.size());
    }
}

ScriptString::~ScriptString() { JSStringRelease(m_string); }

std::string toUtf8(JSStringRef string)
{
    const JSChar* characters = JSStringGetCharactersPtr(string);
    const size_t length = JSStringGetLength(string);
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t code = characters[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && characters[i + 1] >= 0xDC00
            && characters[i + 1] <= 0xDFFF) {
            // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = U+1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (characters[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // A lone surrogate is written as U+FFFD (EF BF BD).
            code = kReplacement;
        }
        appendUtf8(out, code);
    }
    return out;
}

} // namespace qdf_conv
