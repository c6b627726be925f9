#pragma once
// Helpers shared by the capability tests.
#include <cstdio>
#include <string>
#include <vector>

#include "support/Hex.h"

namespace captest {

using Bytes = std::vector<unsigned char>;

inline Bytes hex(const char* text) { return lumora::test::FromHex(text); }
inline std::string hexOf(const Bytes& bytes) { return lumora::test::ToHex(bytes); }

// What a print or dump call writes to a stream.
template <class Write>
std::string captured(Write write)
{
    FILE* file = std::tmpfile();
    write(file);
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

} // namespace captest
