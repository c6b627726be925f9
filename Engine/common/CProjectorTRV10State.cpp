/*
 * Implements the two guarded pieces of state. Each public method takes its object's own mutex.
 * ClearLocked expects that lock to be held, or the object to be unshared, as in the destructor.
 */
#include "Engine/common/CProjectorTRV10State.h"

#include <cstring>

void CProjectorTRV10ModeratorPassword::ClearLocked()
{
    // volatile so the zeroing of a secret is not optimised away.
    volatile unsigned char* bytes = m_bytes;
    for (unsigned int i = 0; i < kMaxLength; ++i)
        bytes[i] = 0;
    m_length = 0;
}

void CProjectorTRV10ModeratorPassword::Set(unsigned int length, const unsigned char* bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!bytes || length == 0) {
        ClearLocked();
        return;
    }
    // An over-long password is ignored without clearing, so the previous one still checks.
    if (length > kMaxLength)
        return;
    ClearLocked();
    std::memcpy(m_bytes, bytes, length);
    m_length = length;
}

bool CProjectorTRV10ModeratorPassword::Check(unsigned int length, const unsigned char* bytes) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!bytes || length != m_length)
        return false;
    // The length is matched first, so memcmp never reads past the stored bytes.
    return std::memcmp(m_bytes, bytes, length) == 0;
}

bool CProjectorTRV10LayoutSeq::Set(uint32_t sequence, bool accept, int category, int cause, int updateUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool rewritten = !accept && category == 4 && cause == 9;
    if (rewritten) {
        accept = true;
        category = 0;
        cause = 0;
    }
    m_info.nUpdateUserFlg = updateUser;
    m_info.unSequenceNo = sequence;
    m_info.bAccept = accept ? 1 : 0;
    m_info.nCategory = category;
    m_info.nCause = cause;
    // From now on Get returns 1 with this answer.
    m_info.bValid = 1;
    return rewritten;
}

int CProjectorTRV10LayoutSeq::Get(_RECV_UPDATE_LAYOUT_INFO* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_info.bValid)
        return 0;
    if (out)
        *out = m_info;
    return 1;
}
