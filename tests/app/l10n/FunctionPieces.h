#pragma once
#include <QString>

#include <optional>
#include <vector>

namespace qor_app::test {

// One row of a text function's table: the pieces before and after the
// argument in one column (absent when the table says "(nothing)").
struct FunctionPieces {
    const char* key;
    const char* column;
    std::optional<QString> before;
    std::optional<QString> after;
};

const std::vector<FunctionPieces>& functionPieces();

} // namespace qor_app::test
