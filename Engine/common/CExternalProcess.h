#pragma once
// Base of pluggable external processing stages of the capture side. The
// encoder only reads each stage's type; no stage exists on this platform.
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CExternalProcess {
public:
    CExternalProcess() = default;
    virtual ~CExternalProcess() { CExternalProcess::Release(); }
    CExternalProcess(const CExternalProcess&) = delete;
    CExternalProcess& operator=(const CExternalProcess&) = delete;

    virtual int Initialize() { return 0; }
    virtual void Release() {}
    int GetExtProcessType() const { return m_nProcessType; }

protected:
    int m_nProcessType = 0;
};
