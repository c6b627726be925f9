/*
 * Hands out ids in the order each key is first seen, and lets one id be moved to another key.
 */
#include "Engine/common/CMakeUniqueID.h"

namespace {
std::wstring KeyText(const wchar_t* key) { return key ? std::wstring(key) : std::wstring(); }
} // namespace

int CMakeUniqueID::MakeID(wchar_t* key)
{
    // An existing key keeps its entry, so keys A, B, A give ids 0, 1, 0.
    auto [entry, added] = m_ids.emplace(KeyText(key), m_nCounter);
    if (added)
        ++m_nCounter;
    return entry->second;
}

bool CMakeUniqueID::UpdateMakeIDInfo(int id, wchar_t* newKey)
{
    for (auto entry = m_ids.begin(); entry != m_ids.end(); ++entry) {
        if (entry->second == id) {
            m_ids.erase(entry);
            m_ids.emplace(KeyText(newKey), id);
            break;
        }
    }
    return true;
}
