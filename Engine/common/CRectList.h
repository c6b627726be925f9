#pragma once
// The owning list of rectangles that carries changed areas between the
// stages of the capture pipeline. Every element is a separately allocated
// rectangle the list owns.
#include <deque>

#include "LumoraExport.h"
#include "RectTypes.h"

class LUMORA_EXPORT CRectList {
public:
    using RectQueue = std::deque<tagRECT*>;

    CRectList() = default;
    ~CRectList();
    CRectList(const CRectList&) = delete;
    CRectList& operator=(const CRectList&) = delete;

    // Deletes every rectangle and empties the list.
    void Clear();
    // Appends a copy of the rectangle (nothing for null).
    void Add(const tagRECT* rect);
    void Add(int left, int top, int right, int bottom);
    int Size() const { return static_cast<int>(m_list.size()); }
    RectQueue& GetList() { return m_list; }
    const RectQueue& GetList() const { return m_list; }

    // Ascending by left, then right, then top, then bottom.
    void Sort();
    // <0, 0 or >0 in the order of Sort.
    static int Compare(const tagRECT* a, const tagRECT* b);
    // Both present and all four values equal.
    static bool EqualRect(const tagRECT* a, const tagRECT* b);
    // Sorts and keeps each distinct rectangle once.
    void Optimize();
    // False when this list is empty or the destination null; otherwise the
    // destination's rectangles are deleted and replaced by copies of these.
    bool CopyRects(RectQueue* destination) const;

private:
    RectQueue m_list;
};
