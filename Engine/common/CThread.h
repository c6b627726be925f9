#pragma once
// The abstract worker-thread interface of the engine. Its slot order is
// fixed: derived classes across the engine libraries rely on it.
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CThread {
public:
    // What GetRunStatus reports: the thread body is running, or not.
    static constexpr int kRunning = 1;
    static constexpr int kNotRunning = 0;

    virtual ~CThread() {}
    virtual int CreateThread(int gated, void* parameter) = 0;
    virtual int DeleteThread() = 0;
    virtual int ExitThread(unsigned int code) = 0;
    virtual int Run(void* parameter) = 0;
    virtual int Susspend() = 0;
    virtual int Resume() = 0;
    virtual int SetPriority(int priority) = 0;
    virtual int GetRunStatus(int* status) = 0;
    virtual int GetExitCode(int* code) = 0;
};

inline int CThread::Run(void*) { return 0; }
