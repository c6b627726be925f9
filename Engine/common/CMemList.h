#pragma once
// One pre-allocated block carved into consecutive chunks (encoded picture and
// audio buffers). The chunk list is not locked: one thread allocates at a
// time. CMemListMultiThread adds sizes announced per index, which several
// threads may set and read at once.
#include <deque>

#include "Engine/common/ConcurrentHashMap.h"

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CMemList {
public:
    CMemList() = default;
    virtual ~CMemList();
    CMemList(const CMemList&) = delete;
    CMemList& operator=(const CMemList&) = delete;

    // Not supported by the plain list: -1.
    virtual int SetSize(unsigned long size, int index);
    virtual int AllocWithIndex(int index);
    // The chunk's size; the index must be below GetNum().
    virtual unsigned long GetSize(int index);

    // Releases, then allocates a zero-filled block; false for size 0.
    bool Init(unsigned long size);
    void Release();
    // Forgets all chunks; the block stays.
    void Clear();
    // The new chunk's index, or -1 when it does not fit (nothing changes).
    int Alloc(unsigned long size);
    // Gives the last chunk's room back (a chunk found unusable right after
    // its allocation); nothing when there is none.
    void ReleaseLast();
    // Alloc, then copies `size` bytes from the source; the index or -1.
    int AddData(unsigned char* source, int size);
    // Copies GetSize(index) bytes from the source into the chunk.
    void CopyData(int index, unsigned char* source);

    unsigned char* GetPtr(int index);
    int GetNum();
    unsigned long GetAllSize();
    unsigned char* GetFirstPtr();
    unsigned long GetInitializeSize();

private:
    struct Chunk {
        unsigned char* start;
        unsigned long size;
    };
    // Kept per index: an empty chunk starts where the next one does, so a
    // map keyed by the start would lose one of their sizes.
    std::deque<Chunk> m_chunks;
    unsigned long m_nUsedSize = 0;
    unsigned char* m_pBlock = nullptr;
    unsigned long m_nBlockSize = 0;
};

class LUMORA_EXPORT CMemListMultiThread : public CMemList {
public:
    CMemListMultiThread() = default;
    ~CMemListMultiThread();

    // Records the size for the index, replacing an earlier one; the index.
    int SetSize(unsigned long size, int index) override;
    // A new chunk of the size recorded for the index; its chunk index or -1.
    int AllocWithIndex(int index) override;
    // The size recorded for the index, 0 when none.
    unsigned long GetSize(int index) override;

    // Clear only the index-to-size map; callers empty the chunk list through
    // the plain list's Clear and Release.
    void Clear();
    void Release();

private:
    ConcurrentHashMap<int, unsigned long> m_sizes;
};
