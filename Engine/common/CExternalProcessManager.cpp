/*
 * Keeps the capture side's external processing stages in a list it owns, found by the type each
 * stage reports. CreateExternalProcess never makes a stage here, whether or not a stage of that
 * type already exists.
 */
#include "Engine/common/CExternalProcessManager.h"

CExternalProcess* CExternalProcessManager::CreateExternalProcess(int type, bool force)
{
    if (!force && IsExistProcess(type))
        return nullptr;
    return nullptr; // no external stage exists on this platform
}

bool CExternalProcessManager::IsExistProcess(int type) const
{
    for (const CExternalProcess* process : m_list)
        if (process && process->GetExtProcessType() == type)
            return true;
    return false;
}

int CExternalProcessManager::DeleteExternalProcess(int type)
{
    // Erasing hands back the next iterator, so every stage of the type is removed in one pass,
    // duplicates included.
    for (auto it = m_list.begin(); it != m_list.end();) {
        if (*it && (*it)->GetExtProcessType() == type) {
            (*it)->Release();
            delete *it;
            it = m_list.erase(it);
        } else {
            ++it;
        }
    }
    return 0;
}

void CExternalProcessManager::Release()
{
    // Each stage is released before it is deleted; null entries are skipped, then cleared along
    // with the rest.
    for (CExternalProcess* process : m_list) {
        if (process) {
            process->Release();
            delete process;
        }
    }
    m_list.clear();
}
