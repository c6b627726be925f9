/*
 * Hands out chunks of one zeroed block, in order, with each chunk recorded as a start and size and
 * addressed by its index from zero. Alloc appends a chunk, ReleaseLast takes back only the newest,
 * Clear forgets all chunks but keeps the block, and Release frees the block. CMemListMultiThread
 * also keeps a size per caller-chosen index in a concurrent map, and AllocWithIndex allocates that
 * stored size.
 */
#include "Engine/common/CMemList.h"

#include <cstdlib>
#include <cstring>

CMemList::~CMemList() { Release(); }

int CMemList::SetSize(unsigned long, int) { return -1; }

int CMemList::AllocWithIndex(int) { return -1; }

unsigned long CMemList::GetSize(int index) { return m_chunks[static_cast<size_t>(index)].size; }

bool CMemList::Init(unsigned long size)
{
    Release();
    if (size == 0)
        return false;
    m_pBlock = static_cast<unsigned char*>(std::calloc(size, 1));
    // If calloc fails, the block size stays 0, so every later nonzero Alloc returns -1.
    m_nBlockSize = m_pBlock ? size : 0;
    return true;
}

void CMemList::Release()
{
    m_nUsedSize = 0;
    std::free(m_pBlock);
    m_pBlock = nullptr;
    m_chunks.clear();
    m_nBlockSize = 0;
}

void CMemList::Clear()
{
    m_nUsedSize = 0;
    m_chunks.clear();
}

int CMemList::Alloc(unsigned long size)
{
    // Written as a subtraction so the check cannot overflow. With a 100-byte block and 60 used, a
    // 50-byte request fails. A zero-byte request succeeds and adds an empty chunk.
    if (size > m_nBlockSize - m_nUsedSize) // the used size never exceeds the block size
        return -1;
    unsigned char* start = m_pBlock ? m_pBlock + m_nUsedSize : nullptr;
    m_chunks.push_back({start, size});
    m_nUsedSize += size;
    return static_cast<int>(m_chunks.size() - 1);
}

void CMemList::ReleaseLast()
{
    if (m_chunks.empty())
        return;
    // Chunks are freed newest first, like a stack.
    m_nUsedSize -= m_chunks.back().size;
    m_chunks.pop_back();
}

int CMemList::AddData(unsigned char* source, int size)
{
    if (size < 0)
        return -1;
    int index = Alloc(static_cast<unsigned long>(size));
    if (index >= 0 && size > 0 && source)
        std::memcpy(GetPtr(index), source, static_cast<size_t>(size));
    return index;
}

void CMemList::CopyData(int index, unsigned char* source)
{
    unsigned long size = GetSize(index);
    if (size > 0 && source)
        std::memcpy(GetPtr(index), source, size);
}

unsigned char* CMemList::GetPtr(int index) { return m_chunks[static_cast<size_t>(index)].start; }

int CMemList::GetNum() { return static_cast<int>(m_chunks.size()); }

unsigned long CMemList::GetAllSize() { return m_nUsedSize; }

unsigned char* CMemList::GetFirstPtr() { return m_pBlock; }

unsigned long CMemList::GetInitializeSize() { return m_nBlockSize; }

CMemListMultiThread::~CMemListMultiThread() { m_sizes.clear(); }

int CMemListMultiThread::SetSize(unsigned long size, int index)
{
    // insert finds or creates the entry, so a repeated index overwrites its size.
    decltype(m_sizes)::accessor entry;
    m_sizes.insert(entry, index);
    entry->second = size;
    return index;
}

// An index with no stored size allocates an empty chunk.
int CMemListMultiThread::AllocWithIndex(int index) { return Alloc(GetSize(index)); }

unsigned long CMemListMultiThread::GetSize(int index)
{
    decltype(m_sizes)::const_accessor entry;
    return m_sizes.find(entry, index) ? entry->second : 0;
}

void CMemListMultiThread::Clear() { m_sizes.clear(); }

void CMemListMultiThread::Release() { m_sizes.clear(); }
