/*
 * Tracks pressed pens in press order and released pens in a hover list, keeping a focus key.
 * Releasing the focus pen while others stay pressed hands the focus to the earliest of them and
 * raises the changed flag, which the caller clears.
 */
#include "Forward_Coordinates_via_Network/CPriorityManager.h"

#include <algorithm>

namespace {
bool Contains(const std::list<uint64_t>& list, uint64_t key)
{
    return std::find(list.begin(), list.end(), key) != list.end();
}
} // namespace

void CPriorityManager::OnButtonDown(uint64_t key)
{
    if (m_pushList.empty()) {
        m_focusId = key;
        m_hoverList.remove(key);
        m_pushList.push_back(key);
    } else if (key != m_focusId) {
        m_hoverList.remove(key);
        if (!Contains(m_pushList, key))
            m_pushList.push_back(key);
    }
}

void CPriorityManager::OnButtonUp(uint64_t key)
{
    m_pushList.remove(key);
    // Kept once in the hover list: repeated time-outs do not grow it.
    m_hoverList.remove(key);
    m_hoverList.push_front(key);
    if (key != m_focusId)
        return;
    if (m_pushList.empty()) {
        m_focusId = key;
    } else {
        m_changed = true;
        m_focusId = m_pushList.front();
    }
}

void CPriorityManager::OnCursorMove(uint64_t key)
{
    if (key == m_focusId || Contains(m_pushList, key) || Contains(m_hoverList, key))
        return;
    m_hoverList.push_back(key);
    // The focus becomes the hover list's front, the most recently released pen, which is not
    // necessarily the key just appended.
    if (m_pushList.empty())
        m_focusId = m_hoverList.front();
}
