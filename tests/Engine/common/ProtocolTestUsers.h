/*
 * Builds user records for the command-protocol tests. MakeUser fills a named user, MakeEmptySlot
 * marks an empty slot keyed by its slot number, and SameUser compares the seven fields these
 * helpers set.
 */
#pragma once
// User records shared by the command-protocol tests.
#include <string>

#include "Engine/common/VaskExtParam.h"

namespace protocol_test {

inline VASK_USER_ID MakeUser(const std::wstring& name, uint32_t id, uint32_t color, bool sound1 = false,
                             bool sound2 = false, bool controlPad = false)
{
    VASK_USER_ID user;
    user.name = name;
    user.uniqueID = id;
    user.color = color;
    user.soundFlag1 = sound1;
    user.soundFlag2 = sound2;
    user.hasControlPad = controlPad;
    return user;
}

// The user-list entry of an empty screen slot.
inline VASK_USER_ID MakeEmptySlot(uint32_t slot)
{
    VASK_USER_ID user;
    user.isEmpty = true;
    user.uniqueID = slot;
    return user;
}

// Compares only these seven fields, so any other VASK_USER_ID fields are ignored.
inline bool SameUser(const VASK_USER_ID& a, const VASK_USER_ID& b)
{
    return a.name == b.name && a.uniqueID == b.uniqueID && a.color == b.color && a.soundFlag1 == b.soundFlag1 &&
           a.soundFlag2 == b.soundFlag2 && a.hasControlPad == b.hasControlPad && a.isEmpty == b.isEmpty;
}

} // namespace protocol_test
