/*
 * Frees the owned buffer with delete[]; clearing the pointer makes a second Release do nothing.
 */
#include "Engine/common/CEncodeMemoryData.h"

void CEncodeMemoryData::Release()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nBufferSize = 0;
}
