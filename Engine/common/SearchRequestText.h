#pragma once
// Small helpers of the search manager's request, analysis and network-name
// sources: texts of fixed-width fields read only within their fields, and the
// unique-information comparisons.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "Engine/common/CIPAddress.h"
#include "Engine/common/ProjectorFunctionFlags.h"

namespace lumora::search {

constexpr int kUniqueSize = 6;
constexpr int kUniqueHalf = 3;
// SSID information kinds from 2 on know only the last three unique bytes.
constexpr uint32_t kPartialUniqueKind = 2;

// Function flags of a found-projector record.
constexpr uint32_t kFunctionBase = kProjectorFunctionBase;
constexpr uint32_t kFunctionMultiPC = kProjectorFunctionMultiPC;
constexpr uint32_t kFunctionModerator = kProjectorFunctionModerator;
constexpr uint32_t kFunctionAll = kFunctionBase | kFunctionMultiPC | kFunctionModerator;

// Both invalid counts as the same address.
inline bool SameAddress(CIPAddress& a, CIPAddress& b)
{
    if (a.IsInvalid() && b.IsInvalid())
        return true;
    return a.Equals(b, false);
}

// wcsnlen without reading past the field.
template <size_t Count>
size_t FieldLength(const wchar_t (&field)[Count])
{
    size_t length = 0;
    while (length < Count && field[length] != 0)
        ++length;
    return length;
}

// The text of a field, terminated or not.
template <size_t Count>
std::wstring BoundedText(const wchar_t (&field)[Count])
{
    return std::wstring(field, FieldLength(field));
}

inline std::string BoundedNarrow(const uint8_t* bytes, size_t count)
{
    size_t length = 0;
    while (length < count && bytes[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Copies at most Count - 1 characters and terminates.
template <size_t Count>
void SetField(wchar_t (&field)[Count], const wchar_t* text)
{
    std::wmemset(field, 0, Count);
    if (!text)
        return;
    size_t length = 0;
    while (length < Count - 1 && text[length] != 0)
        ++length;
    std::wmemcpy(field, text, length);
}

template <size_t Count>
bool SameField(const wchar_t (&field)[Count], const wchar_t* text)
{
    return std::wcsncmp(field, text ? text : L"", Count) == 0;
}

inline bool IsZero(const uint8_t* bytes, int count)
{
    return std::all_of(bytes, bytes + count, [](uint8_t byte) { return byte == 0; });
}

inline bool FirstHalfZero(const uint8_t* unique)
{
    return IsZero(unique, kUniqueHalf);
}

inline bool SameLastHalf(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a + kUniqueHalf, b + kUniqueHalf, kUniqueSize - kUniqueHalf) == 0;
}

inline bool SameUnique(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kUniqueSize) == 0;
}

} // namespace lumora::search
