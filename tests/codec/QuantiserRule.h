#pragma once
// The FC5 delta tables as the format defines them, and the quantiser rule
// applied by brute force, for checking the codec's tables. The tables are
// kept as the format's text (range of p, then the offsets for q = 1 to 15;
// each offset magnitude with its lower bound) and read from it here, so they
// share nothing with the codec's own arrays.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

namespace lumora::test::fc5rule {

inline constexpr const char* kOffsetTableText = R"(
0          | 1, 4, 11, 24, 40, 56, 72, 88, 104, 120, 144, 176, 208, 240, 240
1 to 2     | -1, 1, 4, 11, 24, 40, 56, 72, 88, 112, 144, 176, 208, 240, 240
3 to 6     | -1, 1, -4, 4, 11, 24, 40, 56, 80, 112, 144, 176, 208, 240, 240
7 to 15    | -1, 1, -4, 4, -11, 11, 24, 48, 80, 112, 144, 176, 208, 240, 240
16 to 31   | -1, 1, -4, 4, -11, 11, -24, 24, 48, 80, 112, 144, 176, 208, 208
32 to 63   | -1, 1, -4, 4, -11, 11, -24, 24, -48, 48, 80, 112, 144, 176, 176
64 to 95   | -1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, 80, 112, 144, 144
96 to 159  | -1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, 80, -112, 112, 112
160 to 191 | -1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, 80, -112, -144, -144
192 to 223 | -1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, -112, -144, -176, -176
224 to 239 | -1, 1, -4, 4, -11, 11, -24, 24, -48, -80, -112, -144, -176, -208, -208
240 to 248 | -1, 1, -4, 4, -11, 11, -24, -48, -80, -112, -144, -176, -208, -240, -240
249 to 252 | -1, 1, -4, 4, -11, -24, -40, -56, -80, -112, -144, -176, -208, -240, -240
253 to 254 | -1, 1, -4, -11, -24, -40, -56, -72, -88, -112, -144, -176, -208, -240, -240
255        | -1, -4, -11, -24, -40, -56, -72, -88, -104, -120, -144, -176, -208, -240, -240
)";

inline constexpr const char* kLowerBoundText =
    "1 -> 1, 4 -> 3, 11 -> 7, 24 -> 16, 40 -> 32, 48 -> 32, 56 -> 48, 72 -> 64, 80 -> 64, 88 -> 80, "
    "104 -> 96, 112 -> 96, 120 -> 112, 144 -> 128, 176 -> 160, 208 -> 192, 240 -> 224";

// offsets[p][q - 1] for every p, from the text; throws when the text does not
// cover 0 to 255 in order with 15 offsets a row.
inline const std::array<std::array<int, 15>, 256>& Offsets()
{
    static const auto table = [] {
        std::array<std::array<int, 15>, 256> offsets{};
        std::istringstream lines(kOffsetTableText);
        std::string line;
        int next = 0;
        while (std::getline(lines, line)) {
            if (line.find('|') == std::string::npos)
                continue;
            std::istringstream range(line.substr(0, line.find('|')));
            int first = -1, last = -1;
            std::string word;
            range >> first;
            last = (range >> word >> last) ? last : first;
            if (first != next || last < first || last > 255)
                throw std::logic_error("offset table rows do not follow each other: " + line);
            std::array<int, 15> row{};
            std::string values = line.substr(line.find('|') + 1);
            std::replace(values.begin(), values.end(), ',', ' ');
            std::istringstream numbers(values);
            int count = 0;
            for (int value; numbers >> value; ++count)
                if (count < 15)
                    row[count] = value;
            if (count != 15)
                throw std::logic_error("an offset row needs 15 values: " + line);
            for (int p = first; p <= last; ++p)
                offsets[p] = row;
            next = last + 1;
        }
        if (next != 256)
            throw std::logic_error("the offset table does not reach p = 255");
        return offsets;
    }();
    return table;
}

inline int Offset(int q, int p)
{
    return q == 0 ? 0 : Offsets().at(p).at(q - 1);
}

inline int LowerBound(int magnitude)
{
    static const std::array<int, 256> bounds = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        std::string text = kLowerBoundText;
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream pairs(text);
        int offset = 0, bound = 0;
        std::string arrow;
        while (pairs >> offset >> arrow >> bound)
            table.at(offset) = bound;
        return table;
    }();
    if (magnitude < 0 || magnitude > 255 || bounds[magnitude] < 0)
        std::abort(); // an offset without a bound: the tables disagree
    return bounds[magnitude];
}

// Index for coding x against p by the rule: the largest offset of the sign
// of x - p whose lower bound is at most |x - p|, at its smallest q.
inline int Index(int p, int m, int sign)
{
    int best = 0, bestQ = 0;
    for (int q = 1; q <= 15; ++q) {
        const int offset = Offset(q, p);
        if ((offset > 0 ? 1 : -1) != sign || LowerBound(std::abs(offset)) > m)
            continue;
        if (std::abs(offset) > best) {
            best = std::abs(offset);
            bestQ = q;
        }
    }
    return bestQ;
}

// The component a decoder rebuilds when x is delta-coded against p.
inline int Rebuilt(int p, int x)
{
    if (x == p)
        return p;
    const int q = Index(p, std::abs(x - p), x > p ? 1 : -1);
    return std::clamp(p + Offset(q, p), 0, 255);
}

} // namespace lumora::test::fc5rule
