#include "Engine/common/CMemoryManager.h"

#include <cstdlib>

CMemoryManager::~CMemoryManager()
{
    for (void* block : m_blocks)
        std::free(block);
}

void* CMemoryManager::AllocMem(int size)
{
    if (size < 0)
        return nullptr;
    // One byte for an empty block, so every block is a distinct pointer.
    void* block = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
    if (block)
        m_blocks.insert(block);
    return block;
}

int CMemoryManager::FreeMem(void* block)
{
    auto found = m_blocks.find(block);
    if (block && found != m_blocks.end()) {
        m_blocks.erase(found);
        std::free(block);
    }
    return 0;
}
