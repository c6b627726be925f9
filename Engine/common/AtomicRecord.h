#pragma once
// A record of a session's atomic fields, written once as a field list:
//
//   #define MY_SESSION_FIELDS(X) X(bool, bStarted, false) X(int, nCount, 0)
//   LUMORA_ATOMIC_RECORD(MySession, MY_SESSION_FIELDS)
//
// makes `struct MySession` with one std::atomic member per field, started at
// its start value, and
//   Reset()  stores every field's start value;
//   Values   the plain counterpart (the same names and start values,
//            operator==), and Load(), which copies the record into one.
//
// Why a list: atomics can be neither assigned nor compared as a whole, and a
// hand-written reset is where a field added later is forgotten and keeps the
// last session's value into the next one. From the list, Reset() and Load()
// cover every field, so callers and tests (`Load() == Values{}`) need no
// change when one is added.
//
// Reset() and Load() go field by field, as the resets written out did
// before: a thread that runs beside them may see some fields reset and
// others not. Callers reset a record where no other thread writes it yet
// (a new connect, before its session threads act on it).
#include <atomic>

#define LUMORA_ATOMIC_RECORD_MEMBER(type, name, start) std::atomic<type> name{start};
#define LUMORA_ATOMIC_RECORD_VALUE(type, name, start) type name = start;
#define LUMORA_ATOMIC_RECORD_RESET(type, name, start) name.store(start);
#define LUMORA_ATOMIC_RECORD_LOAD(type, name, start) values.name = name.load();

#define LUMORA_ATOMIC_RECORD(Record, FIELDS)                                                                   \
    struct Record {                                                                                            \
        struct Values {                                                                                        \
            FIELDS(LUMORA_ATOMIC_RECORD_VALUE)                                                                 \
            bool operator==(const Values&) const = default;                                                    \
        };                                                                                                     \
        FIELDS(LUMORA_ATOMIC_RECORD_MEMBER)                                                                    \
        void Reset() { FIELDS(LUMORA_ATOMIC_RECORD_RESET) }                                                    \
        Values Load() const                                                                                    \
        {                                                                                                      \
            Values values;                                                                                     \
            FIELDS(LUMORA_ATOMIC_RECORD_LOAD)                                                                  \
            return values;                                                                                     \
        }                                                                                                      \
    }
