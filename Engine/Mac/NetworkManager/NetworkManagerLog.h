#pragma once
// Log helpers of the network manager: interface operations go to the
// projector-search channel, the search thread and the servers to the
// search-thread channel.
#include "Engine/common/CLogManager.h"

namespace lumora::nmang {

template <typename... Arguments>
void PrjLog(const wchar_t* format, Arguments... arguments)
{
    if (g_pPrjSearchLog)
        g_pPrjSearchLog->outW(format, arguments...);
}

template <typename... Arguments>
void ThreadLog(const wchar_t* format, Arguments... arguments)
{
    if (g_pSearchThreadLog)
        g_pSearchThreadLog->outW(format, arguments...);
}

} // namespace lumora::nmang
