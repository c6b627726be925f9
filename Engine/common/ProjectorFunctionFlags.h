#pragma once
// The function flags a found-projector record carries (m_nFunctionFlags).
// m_nMultiPCFunction is the capability's own flag byte, where bit 1 is
// moderation and bit 2 delivery: what a session may ask for is read here.
#include <cstdint>

#include "Engine/common/CProjectorInfo.h"

constexpr uint32_t kProjectorFunctionBase = 1u << 0;
constexpr uint32_t kProjectorFunctionMultiPC = 1u << 1;
constexpr uint32_t kProjectorFunctionModerator = 1u << 2;

inline bool SupportsModerator(const _CProjectorInfo& record)
{
    return (record.m_nFunctionFlags & kProjectorFunctionModerator) != 0;
}
