#pragma once
// Blocks a module allocates and hands out, freed by pointer or all together
// when the module goes away. Not locked: used by its owner's thread.
#include <set>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CMemoryManager {
public:
    CMemoryManager() = default;
    ~CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    // A new zero-filled block of `size` bytes (a distinct block also for 0);
    // null for a negative size.
    void* AllocMem(int size);
    // Frees a block of this manager; other pointers and null are ignored. 0.
    int FreeMem(void* block);

private:
    std::set<void*> m_blocks;
};
