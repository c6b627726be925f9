#pragma once
// Writers for the log channels that code may reach before the engine has
// opened its logs (tests, early set-up): nothing is written while a channel
// is null. The format and arguments reach the channel unchanged.
#include "Engine/common/CLogManager.h"

template <typename... Arguments>
void LogToChannel(CLogManager* channel, const wchar_t* format, Arguments... arguments)
{
    if (channel)
        channel->outW(format, arguments...);
}

// The projector-controller channel.
template <typename... Arguments>
void ControllerLog(const wchar_t* format, Arguments... arguments)
{
    LogToChannel(g_pPrjControllerLog, format, arguments...);
}

// The search-thread channel: search servers, sockets and their threads.
template <typename... Arguments>
void SearchThreadLog(const wchar_t* format, Arguments... arguments)
{
    LogToChannel(g_pSearchThreadLog, format, arguments...);
}

// The projector-search channel: search requests and interface operations.
template <typename... Arguments>
void ProjectorSearchLog(const wchar_t* format, Arguments... arguments)
{
    LogToChannel(g_pPrjSearchLog, format, arguments...);
}

// The remote-control service channel.
template <typename... Arguments>
void UDServiceLog(const wchar_t* format, Arguments... arguments)
{
    LogToChannel(g_pUDServiceLog, format, arguments...);
}
