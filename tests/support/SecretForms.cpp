/*
 * Lists the spellings of one secret to search for in logs, and FindSecret returns the first of
 * them that occurs in a text. The spellings are the raw bytes, four hexadecimal spellings, and up
 * to three Base64 slices, one for each position the secret can start at inside a 3-byte group.
 */
#include "support/SecretForms.h"

#include <cctype>
#include <cstdio>

namespace lumora::test {

namespace {

std::string Hex(const std::string& bytes, bool upper, const char* separator)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each byte becomes two digits, with the separator only between bytes, so "\x01\xAB" gives
        // "01 AB".
        std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", static_cast<unsigned char>(bytes[i]));
        if (i > 0)
            text += separator;
        text += digits;
    }
    return text;
}

std::string Base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

} // namespace

std::vector<std::string> SecretForms(const std::string& secret)
{
    std::vector<std::string> forms{secret};
    for (bool upper : {true, false})
        for (const char* separator : {"", " "})
            forms.push_back(Hex(secret, upper, separator));
    // Only the Base64 groups made of the secret's bytes alone, at each offset.
    for (size_t offset = 0; offset < 3; ++offset) {
        // Leading zero bytes put the secret at offset 0, 1 or 2 of a group. The first group, if it
        // holds any of those zeros, is cut off, and so is the last partial group. For a 5-byte
        // secret at offset 1, the 8 characters keep 4–7, the group of bytes 2–4. A secret too
        // short to fill one whole group on its own adds nothing.
        const std::string shifted = std::string(offset, '\0') + secret;
        const std::string encoded = Base64(shifted);
        const size_t first = offset ? 4 : 0;
        const size_t whole = shifted.size() / 3 * 4;
        if (whole >= first + 4)
            forms.push_back(encoded.substr(first, whole - first));
    }
    return forms;
}

std::string FindSecret(const std::string& text, const std::string& secret)
{
    // Empty forms are skipped, so an empty secret is never found.
    for (const std::string& form : SecretForms(secret))
        if (!form.empty() && text.find(form) != std::string::npos)
            return form;
    return {};
}

} // namespace lumora::test
