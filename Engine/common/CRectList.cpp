/*
 * Implements the rectangle list's ownership: Add stores heap copies, and Clear, the destructor,
 * Optimize and CopyRects delete the pointers they drop.
 */
#include "CRectList.h"

#include <algorithm>

CRectList::~CRectList() { Clear(); }

void CRectList::Clear()
{
    for (tagRECT* rect : m_list)
        delete rect;
    m_list.clear();
}

void CRectList::Add(const tagRECT* rect)
{
    if (rect)
        m_list.push_back(new tagRECT(*rect));
}

void CRectList::Add(int left, int top, int right, int bottom)
{
    m_list.push_back(new tagRECT{left, top, right, bottom});
}

int CRectList::Compare(const tagRECT* a, const tagRECT* b)
{
    // Keys are compared in turn: left, right, top, bottom. So {left 0, top 0, right 10, bottom 5}
    // sorts before the same rectangle with bottom 8.
    const int64_t keysA[] = {a->left, a->right, a->top, a->bottom};
    const int64_t keysB[] = {b->left, b->right, b->top, b->bottom};
    for (int i = 0; i < 4; ++i) {
        if (keysA[i] != keysB[i])
            return keysA[i] < keysB[i] ? -1 : 1;
    }
    return 0;
}

void CRectList::Sort()
{
    // Stable, so equal rectangles keep their relative order.
    std::stable_sort(m_list.begin(), m_list.end(),
                     [](const tagRECT* a, const tagRECT* b) { return Compare(a, b) < 0; });
}

bool CRectList::EqualRect(const tagRECT* a, const tagRECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

void CRectList::Optimize()
{
    if (m_list.size() < 2)
        return;
    Sort();
    RectQueue kept;
    for (size_t i = 0; i < m_list.size(); ++i) {
        // Sorting makes duplicates adjacent. Each copy but the last of a run is deleted, so three
        // equal rectangles leave one.
        if (i + 1 < m_list.size() && EqualRect(m_list[i], m_list[i + 1]))
            delete m_list[i];
        else
            kept.push_back(m_list[i]);
    }
    m_list.swap(kept);
}

bool CRectList::CopyRects(RectQueue* destination) const
{
    // With an empty source, the destination's rectangles are left untouched rather than deleted.
    if (m_list.empty() || !destination)
        return false;
    for (tagRECT* rect : *destination)
        delete rect;
    destination->clear();
    for (const tagRECT* rect : m_list)
        destination->push_back(new tagRECT(*rect));
    return true;
}
