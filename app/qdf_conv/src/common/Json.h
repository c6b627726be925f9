#pragma once
// The converter's JSON value: objects keep their keys in insertion order, so
// log data and record JSON list their fields in the order they are written.
#include <nlohmann/json.hpp>

namespace qdf_conv {

using Json = nlohmann::ordered_json;

} // namespace qdf_conv
