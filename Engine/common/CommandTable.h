#pragma once
// The receive analysis finds the handler of a command id in a table fixed at
// compile time: one row per id, so a message reaches one handler only.
#include <cstddef>
#include <cstdint>

namespace command_table {

template <typename Handler>
struct Entry {
    uint32_t id;
    Handler handler;
};

// The handler of `id`; a null handler when the table has no row for it.
template <typename Handler, size_t N>
constexpr Handler Find(const Entry<Handler> (&table)[N], uint32_t id)
{
    for (const Entry<Handler>& entry : table)
        if (entry.id == id)
            return entry.handler;
    return nullptr;
}

// For a static_assert next to the table: a second row of an id would never
// be reached.
template <typename Handler, size_t N>
constexpr bool IdsAreDistinct(const Entry<Handler> (&table)[N])
{
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (table[i].id == table[j].id)
                return false;
    return true;
}

} // namespace command_table
