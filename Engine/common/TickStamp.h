#pragma once
// An engine tick stored in a member where 0 means "not set" (a request not
// sent, a retry not started). A tick of 0 is real on a clock that starts at
// 0, so it is stored as 1: one millisecond late, and never taken for "not
// set".
#include <cstdint>

inline uint64_t TickStamp(uint64_t now) { return now == 0 ? 1 : now; }
