#pragma once
// Writers for the log channels that code may reach before the engine has
// opened its logs (tests, early set-up): nothing is written while a channel
// is null. The format and arguments reach the channel unchanged.
#include "Engine/common/CLogManager.h"

template <CLogManager** Channel>
struct ChannelLogWriter {
    template <typename... Arguments>
    void operator()(const wchar_t* format, Arguments... arguments) const
    {
        if (CLogManager* channel = *Channel)
            channel->outW(format, arguments...);
    }
};

// The projector-controller channel.
inline constexpr ChannelLogWriter<&g_pPrjControllerLog> ControllerLog{};
// The search-thread channel: search servers, sockets and their threads.
inline constexpr ChannelLogWriter<&g_pSearchThreadLog> SearchThreadLog{};
// The projector-search channel: search requests and interface operations.
inline constexpr ChannelLogWriter<&g_pPrjSearchLog> ProjectorSearchLog{};
// The remote-control service channel.
inline constexpr ChannelLogWriter<&g_pUDServiceLog> UDServiceLog{};
