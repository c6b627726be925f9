#pragma once
// The engine the facade drives, the connect-list builders and the
// screen-layout request.
#include "Engine/QuorvUtils/QuorvUtils.h"

class IEngine;
struct _TRVENGINE_CONNECTPROJLIST;
struct _TRVENGINE_CONNECTPROJLIST_EX;
struct _TRVENGINE_EXTERNAL_BUFFERINFO;

class InternalEngineUtils {
public:
    // The process-wide engine, or the one a test installed.
    static IEngine* Engine();

    static void CreateConnectPjListIntPtrFrom(_TRVENGINE_CONNECTPROJLIST* list, const _PjInfo* pjInfo, int count,
                                              const _ConnectInfo* connectInfo);
    static void CreateConnectListExPtrFrom(_TRVENGINE_CONNECTPROJLIST_EX* ex, _TRVENGINE_CONNECTPROJLIST* list,
                                           _TRVENGINE_EXTERNAL_BUFFERINFO* buffer);
    static int GetDisplayID(const _PjInfo* pjInfo);
    // Shows only this computer's user, full screen. 0 whatever the engine says.
    static int TakeProjectAuthority(int userId);
};
