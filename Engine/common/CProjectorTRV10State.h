#pragma once
// Two small pieces of a multi-user projector's state: the moderator password
// the projector sent (checked against what this computer's user types) and
// the projector's last answer to a layout update. Each is set by a session
// thread and read by another thread, so each guards itself.
#include <cstdint>
#include <mutex>

#include "Base/LumoraExport.h"

// The last layout-sequence answer as GetLayoutSeqInfo copies it out.
struct _RECV_UPDATE_LAYOUT_INFO {
    uint8_t bValid = 0;
    int32_t nUpdateUserFlg = 0;
    uint32_t unSequenceNo = 0;
    uint8_t bAccept = 0;
    int32_t nCategory = 0;
    int32_t nCause = 0;
};

// A secret: never logged; its bytes are zeroed when replaced and at the end.
class LUMORA_EXPORT CProjectorTRV10ModeratorPassword {
public:
    static constexpr unsigned int kMaxLength = 15;

    CProjectorTRV10ModeratorPassword() = default;
    ~CProjectorTRV10ModeratorPassword() { ClearLocked(); }
    CProjectorTRV10ModeratorPassword(const CProjectorTRV10ModeratorPassword&) = delete;
    CProjectorTRV10ModeratorPassword& operator=(const CProjectorTRV10ModeratorPassword&) = delete;

    // Both given and a length below 16 store the bytes; 16 or more keeps the
    // stored password; a null pointer or zero length clears it.
    void Set(unsigned int length, const unsigned char* bytes);
    // False for a null pointer or another length; else whether the bytes match.
    bool Check(unsigned int length, const unsigned char* bytes) const;
    bool Has() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_length > 0;
    }

private:
    void ClearLocked();

    mutable std::mutex m_mutex;
    unsigned int m_length = 0;
    unsigned char m_bytes[kMaxLength] = {};
};

class LUMORA_EXPORT CProjectorTRV10LayoutSeq {
public:
    // A rejection with category 4 and cause 9 is stored as an acceptance with
    // category 0 and cause 0. Returns true when that rewrite happened.
    bool Set(uint32_t sequence, bool accept, int category, int cause, int updateUser);
    // 0 while nothing was stored; else copies the answer out and returns 1.
    int Get(_RECV_UPDATE_LAYOUT_INFO* out) const;

private:
    mutable std::mutex m_mutex;
    _RECV_UPDATE_LAYOUT_INFO m_info;
};
