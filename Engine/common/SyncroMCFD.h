#pragma once
// The process-wide mutexes this library owns (see CStLock.h for the pattern).
#include <pthread.h>

#include "Base/LumoraExport.h"

LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG; // HTTP upload queue
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_MARTEN_DONGLE;             // receive-side dongle state
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_MARTEN_DONGLE_SEND;        // dongle sends
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_MARTEN_DONGLE_RECV;        // reading the receive ring
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_MARTEN_DONGLE_PSEUDO;      // pseudo dongle thread flags
