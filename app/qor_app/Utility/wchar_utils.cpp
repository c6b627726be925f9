/*
 * Converts between UTF-8 std::string texts and the engine's wide-character and byte arrays, with
 * QString doing the Unicode work in every direction. The two text writers check the full converted
 * length before writing, so a refused text leaves the array untouched. The readers drop zero
 * elements and build the result from the values that remain.
 */
#include "app/qor_app/Utility/wchar_utils.h"

#include <QList>
#include <QString>
#include <vector>
#include <cstdio>
#include <new>

namespace lumora::app {

NativeText toNativeWChar(const std::string& text)
{
    const QList<uint> codePoints = QString::fromStdString(text).toUcs4();
    // One unit per code point plus the terminator: "é€" is 2 code points, so 3 units and 12 bytes
    // with a 4-byte wchar_t.
    const size_t units = static_cast<size_t>(codePoints.size()) + 1;
    auto* native = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
    if (!native)
        throw std::bad_alloc();
    for (qsizetype index = 0; index < codePoints.size(); ++index)
        native[index] = static_cast<wchar_t>(codePoints[index]);
    native[units - 1] = 0;
    return NativeText(native);
}

std::u16string Utf16Units(const std::string& text)
{
    return QString::fromStdString(text).toStdU16String();
}

void toArrayWChar(const std::string& text, std::span<wchar_t> array)
{
    const std::u16string units = Utf16Units(text);
    // The empty check comes first so that array.size() - 1 cannot wrap around. A 4-element array
    // takes at most 3 units, such as "a" plus an emoji's surrogate pair. Nothing is written after
    // the last unit.
    if (array.empty() || units.size() > array.size() - 1)
        throw FieldTooLong("text of " + std::to_string(units.size()) + " units does not fit an array of " +
                           std::to_string(array.size()));
    for (size_t index = 0; index < units.size(); ++index)
        array[index] = static_cast<wchar_t>(units[index]);
}

void convertStrToArrayUnsignedChar(const std::string& text, std::span<uint8_t> array)
{
    const std::u16string units = Utf16Units(text);
    if (units.size() > array.size())
        throw FieldTooLong("text of " + std::to_string(units.size()) + " units does not fit " +
                           std::to_string(array.size()) + " bytes");
    // Only the low byte survives: U+00E9 gives 0xE9, but U+0100 gives 0x00.
    for (size_t index = 0; index < units.size(); ++index)
        array[index] = static_cast<uint8_t>(units[index] & 0xff);
}

void convertStrUniqueInfoToArrayUnsignedChar(const std::string& text, std::span<uint8_t> array)
{
    std::vector<std::string> groups;
    size_t start = 0;
    while (true) {
        // Every dash ends a group. An empty text therefore gives one empty group, and a trailing
        // dash gives an empty last group; both then fail the hexadecimal check.
        const size_t dash = text.find('-', start);
        groups.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    if (groups.size() > array.size())
        throw FieldTooLong("unique information of " + std::to_string(groups.size()) + " groups does not fit " +
                           std::to_string(array.size()) + " bytes");
    for (size_t index = 0; index < groups.size(); ++index) {
        const std::string& group = groups[index];
        // At most eight digits keep the value within 32 bits, so std::stoul cannot overflow. "1ff"
        // still passes and keeps its low byte 0xff. A bad group throws after the groups before it
        // have been written.
        if (group.empty() || group.size() > 8 || group.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw std::invalid_argument("not a hexadecimal group: \"" + group + "\"");
        array[index] = static_cast<uint8_t>(std::stoul(group, nullptr, 16) & 0xff);
    }
}

std::string convertArrayWChartoString(const wchar_t* array, size_t count)
{
    std::vector<uint32_t> units;
    // Zero elements are dropped wherever they stand, before surrogates are paired, so the count
    // need not stop at a terminator.
    for (size_t index = 0; index < count; ++index)
        if (array[index] != 0)
            units.push_back(static_cast<uint32_t>(array[index]));
    std::u32string codePoints;
    for (size_t index = 0; index < units.size(); ++index) {
        const uint32_t unit = units[index];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && index + 1 < units.size() && units[index + 1] >= 0xDC00 && units[index + 1] <= 0xDFFF) {
            // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            codePoints.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[index + 1] - 0xDC00));
            ++index;
        } else if (high || low || unit > 0x10FFFF) {
            codePoints.push_back(0xFFFD);
        } else {
            codePoints.push_back(unit);
        }
    }
    return QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size())).toStdString();
}

std::string convertArrayUnsignedCharToStr(const uint8_t* array)
{
    QString text;
    // Exactly six bytes are read, and each non-zero one becomes the Latin-1 character of that
    // value.
    for (size_t index = 0; index < 6; ++index)
        if (array[index] != 0)
            text.append(QChar(static_cast<char16_t>(array[index])));
    return text.toStdString();
}

std::string convertArrayUnsignedCharToStrUniqueInfo(const uint8_t* array)
{
    // Six two-digit groups and five dashes make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", array[0], array[1], array[2], array[3], array[4],
                  array[5]);
    return text;
}

} // namespace lumora::app
