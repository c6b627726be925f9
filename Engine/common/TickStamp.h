#pragma once
// An engine tick kept in a member where 0 means "not set" (a request not
// sent, a retry not started). The clock starts at tick 0, and a stamp taken
// then is as real as any later one: the stamp is the tick plus one, so it is
// never 0, and TicksSince takes the one off again, so a time-out set at tick
// 0 runs exactly as long as one set at any other tick. Read a stamp only
// through TicksSince. A tick whose validity a flag of its own tells is kept
// plain and read the same way, as now - tick.
#include <cstdint>

inline uint64_t TickStamp(uint64_t now) { return now + 1; }

// Engine milliseconds from a set stamp to `now`, in the tick's unsigned type.
inline uint64_t TicksSince(uint64_t stamp, uint64_t now) { return now - (stamp - 1); }
