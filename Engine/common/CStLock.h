#pragma once
// Scoped lock over one of the statically initialised process-wide mutexes.
//
// Process-wide mutexes are plain, non-recursive POSIX mutexes, one per
// guarded role, defined where their role lives:
//   shared by several sources:   LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_ROLE;   (header)
//                                pthread_mutex_t gSYNCRO_ROLE = PTHREAD_MUTEX_INITIALIZER;   (one source)
//   private to one source:       static pthread_mutex_t sSYNCRO_ROLE = PTHREAD_MUTEX_INITIALIZER;
// LUMORA_SYNCRO_MUTEX(name) expands to the definition with its initialiser.
#include <pthread.h>

#include "Base/LumoraExport.h"

#define LUMORA_SYNCRO_MUTEX(name) pthread_mutex_t name = PTHREAD_MUTEX_INITIALIZER

class CStLock {
public:
    CStLock(pthread_mutex_t* mutex, bool lockNow) : m_pMutex(mutex)
    {
        if (lockNow)
            Lock();
    }
    ~CStLock() { Unlock(); }
    CStLock(const CStLock&) = delete;
    CStLock& operator=(const CStLock&) = delete;

    bool Lock()
    {
        if (!m_bLocked && m_pMutex) {
            pthread_mutex_lock(m_pMutex);
            m_bLocked = true;
        }
        return m_bLocked;
    }

    void Unlock()
    {
        if (m_bLocked) {
            pthread_mutex_unlock(m_pMutex);
            m_bLocked = false;
        }
    }

private:
    pthread_mutex_t* m_pMutex;
    bool m_bLocked = false;
};
