#pragma once
// Decides which pen has the focus: the first pressed pen, then the pens
// pressed meanwhile in press order, else the most recently released one.
#include <cstdint>
#include <list>

#include "LumoraExport.h"

class LUMORA_EXPORT CPriorityManager {
public:
    void OnButtonDown(uint64_t key);
    void OnButtonUp(uint64_t key);
    void OnCursorMove(uint64_t key);
    uint64_t GetFocusID() const { return m_focusId; }
    bool GetChangedPushIDInfo() const { return m_changed; }
    void SetChangedPushIDInfo(bool changed) { m_changed = changed; }
    const std::list<uint64_t>& GetPushList() const { return m_pushList; }
    const std::list<uint64_t>& GetHoveringList() const { return m_hoverList; }

private:
    uint64_t m_focusId = 0;
    bool m_changed = false;
    std::list<uint64_t> m_pushList;
    std::list<uint64_t> m_hoverList; // most recently released first
};
