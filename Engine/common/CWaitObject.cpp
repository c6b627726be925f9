/*
 * Counts signals against a threshold, setting the event only once reached; resetting clears both
 * counters.
 */
#include "Engine/common/CWaitObject.h"

int CWaitObject::SetSignal()
{
    int count = m_nSignalCount.fetch_add(1) + 1;
    if (count < m_nReferenceCount.load())
        return 0;
    return SetSignalImpl() != 0 ? -1 : 0;
}

int CWaitObject::ResetSignal()
{
    int result = ResetSignalImpl() != 0 ? -1 : 0;
    m_nReferenceCount = 0;
    m_nSignalCount = 0;
    return result;
}

void CWaitObject::SetReferenceCount(int threshold) { m_nReferenceCount = threshold; }
