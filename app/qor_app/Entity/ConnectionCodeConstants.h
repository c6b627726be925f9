#pragma once
// Constants of the connection code, shared by the application and the
// projector test peer (which reads this file to show matching codes).
namespace lumora::app {

// The three lower-case letters appended to name and salt before hashing.
inline constexpr const char* kConnectionCodeSuffix = "qvl";
// Only the hash's value modulo this reaches the code (four digits).
inline constexpr unsigned kConnectionCodeModulus = 10000;
// The DJB2 start value.
inline constexpr unsigned kDjb2Start = 5381;

} // namespace lumora::app
