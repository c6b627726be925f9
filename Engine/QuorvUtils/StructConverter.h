#pragma once
// The network manager's search record to the interface's _PjInfo.
#include "Engine/QuorvUtils/QuorvUtils.h"

struct _TRVENGINE_SEARCHPRJ_RETINFO;

class StructConverter {
public:
    static void convertPjInfo(const _TRVENGINE_SEARCHPRJ_RETINFO* source, _PjInfo* target);
    static int ConvertStatus(int status, bool connectable);
};
