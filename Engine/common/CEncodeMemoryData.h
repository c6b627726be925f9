#pragma once
// Owner of one encoded buffer (allocated with new[]).
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CEncodeMemoryData {
public:
    CEncodeMemoryData(unsigned char* buffer, unsigned long size) : m_pBuffer(buffer), m_nBufferSize(size) {}
    ~CEncodeMemoryData() { Release(); }
    CEncodeMemoryData(const CEncodeMemoryData&) = delete;
    CEncodeMemoryData& operator=(const CEncodeMemoryData&) = delete;

    // Frees the buffer when there is one; the pointer and size become empty.
    void Release();
    unsigned long GetBufferSize() const { return m_nBufferSize; }
    unsigned char* GetBuffer() const { return m_pBuffer; }

private:
    unsigned char* m_pBuffer;
    unsigned long m_nBufferSize;
};
