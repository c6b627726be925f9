#pragma once
// Small sequential ids for wide-string keys, stable for the object's life.
// Not locked.
#include <map>
#include <string>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CMakeUniqueID {
public:
    // The key's id; a new key gets the next id (0 first). Null counts as "".
    int MakeID(wchar_t* key);
    // Moves the id from the first entry (in key order) holding it to the new
    // key; when the new key already has an id, that entry stays and the
    // moved id is dropped. Nothing happens when no entry holds the id. True.
    bool UpdateMakeIDInfo(int id, wchar_t* newKey);

private:
    int m_nCounter = 0;
    std::map<std::wstring, int> m_ids;
};
