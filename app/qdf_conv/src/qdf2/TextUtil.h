#pragma once
// Small text helpers of the SVG readers.
#include <string>
#include <string_view>
#include <vector>

namespace qdf_conv::text {

// Every piece between separators, empty ones included ("" gives [""]).
std::vector<std::string> split(std::string_view text, char separator);
// Removes white space at both ends.
std::string_view trim(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

} // namespace qdf_conv::text
