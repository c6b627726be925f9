#pragma once
// The forms a secret can take in a log: as it is, in hexadecimal (upper and
// lower case, with and without spaces between bytes) and in Base64 at each
// of the three alignments it can have inside longer data.
#include <string>
#include <vector>

namespace lumora::test {

std::vector<std::string> SecretForms(const std::string& secret);

// The first form of `secret` found in `text`, or empty when none is.
std::string FindSecret(const std::string& text, const std::string& secret);

} // namespace lumora::test
