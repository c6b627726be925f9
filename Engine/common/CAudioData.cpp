/*
 * Keeps two CMemList send buffers and hands them out in turn. Each buffer is reserved for
 * kSendListSeconds of audio at the bytes-per-second rate set beforehand. SetAudioDataSizePerSec
 * has to come before Initialize, because a rate of 0 makes the size 0 and Initialize then fails
 * with -2. CreateSendData refills the next list, marks it in use and resets the last buffer ID to
 * -1.
 */
#include "Engine/common/CAudioData.h"

#include <new>

#include "Engine/common/CAudioController.h"
#include "Engine/common/CMemList.h"

CAudioData::~CAudioData() { Release(); }

int CAudioData::Initialize()
{
    Release();
    m_pListA = new (std::nothrow) CMemList;
    m_pListB = new (std::nothrow) CMemList;
    if (!m_pListA || !m_pListB) {
        Release();
        return -1;
    }
    // The product is formed in long long; for example, 20 × 192000 gives 3840000 bytes per list.
    const long long bytes = static_cast<long long>(kSendListSeconds) * m_nAudioDataSizePerSec;
    if (bytes <= 0 || !m_pListA->Init(static_cast<unsigned long>(bytes)) ||
        !m_pListB->Init(static_cast<unsigned long>(bytes))) {
        Release();
        return -2;
    }
    return 0;
}

CMemList* CAudioData::CreateSendData(_TRVENGINE_AUDIOBUFFERLIST* list)
{
    if (!list || !m_pListA || !m_pListB)
        return nullptr;
    CMemList* next = m_nSwitch == 0 ? m_pListA : m_pListB;
    m_nSwitch = m_nSwitch == 0 ? 1 : 0;
    next->Clear();
    for (uint32_t i = 0; i < list->nCount; ++i) {
        _TRVENGINE_AUDIOBUFFER* block = list->pBuffers[i];
        if (!block || !block->pData || block->nDataSize == 0)
            continue;
        // A block that no longer fits the 20 seconds is left out.
        next->AddData(block->pData, static_cast<int>(block->nDataSize));
    }
    m_nLastBufferID = -1;
    m_pUsingList = next;
    return next;
}

void CAudioData::Release()
{
    delete m_pListA;
    delete m_pListB;
    m_pListA = nullptr;
    m_pListB = nullptr;
    m_pUsingList = nullptr;
    m_nSwitch = 0;
}
