/*
 * Keeps a map from each pointer to the memory class type recorded for it. Set adds an entry, Get
 * reads it, and Take reads it and then erases it; each answers -1 for null.
 */
#include "Engine/common/CDataClass.h"

int CDataClass::SetMemoryClassType(void* pointer, int type)
{
    if (!pointer)
        return -1;
    m_types.emplace(pointer, type);
    return 0;
}

int CDataClass::GetMemoryClassType(void* pointer)
{
    if (!pointer)
        return -1;
    auto found = m_types.find(pointer);
    return found == m_types.end() ? -1 : found->second;
}

int CDataClass::TakeMemoryClassType(void* pointer)
{
    auto found = pointer ? m_types.find(pointer) : m_types.end();
    if (found == m_types.end())
        return -1;
    const int type = found->second;
    m_types.erase(found);
    return type;
}
