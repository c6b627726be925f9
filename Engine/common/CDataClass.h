#pragma once
// Which module allocated a pointer the engine facade handed out (the memory
// class type: 0 network manager, 1 projection controller). Not locked.
#include <map>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CDataClass {
public:
    // -1 for null; else 0. An entry keeps the first type recorded for it.
    int SetMemoryClassType(void* pointer, int type);
    // The recorded type; -1 for null or a pointer without entry.
    int GetMemoryClassType(void* pointer);
    // The recorded type, as GetMemoryClassType, and the entry is dropped:
    // once the memory is freed its address may come back from either half.
    int TakeMemoryClassType(void* pointer);

private:
    std::map<void*, int> m_types;
};
