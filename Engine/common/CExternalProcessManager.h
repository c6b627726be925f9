#pragma once
// The external processing stages of the capture side, by type. No stage is
// made on this platform: the list stays empty.
#include <list>

#include "Base/LumoraExport.h"
#include "Engine/common/CExternalProcess.h"

class LUMORA_EXPORT CExternalProcessManager {
public:
    CExternalProcessManager() = default;
    ~CExternalProcessManager() { Release(); }
    CExternalProcessManager(const CExternalProcessManager&) = delete;
    CExternalProcessManager& operator=(const CExternalProcessManager&) = delete;

    // None when not forced and a stage of the type exists; otherwise none as
    // well, since this platform has no stage to make.
    CExternalProcess* CreateExternalProcess(int type, bool force);
    bool IsExistProcess(int type) const;
    // 0: releases, deletes and removes every stage of the type.
    int DeleteExternalProcess(int type);
    // Releases and deletes every stage.
    void Release();
    std::list<CExternalProcess*>* GetExternalProcessList() { return &m_list; }

private:
    std::list<CExternalProcess*> m_list; // owned
};
