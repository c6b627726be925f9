#pragma once
// The engine's concurrent map. Its nodes come from the process's allocator
// (operator new) rather than TBB's own pool: an insert builds its node before
// it knows whether the key is there and frees it when it is, so nodes are
// freed and reused across threads all the time. The sanitizers and heap
// tools see that reuse only through the allocator they intercept; through
// TBB's pool a node rebuilt by another thread reads as a data race.
#include <memory>
#include <utility>

#include <tbb/concurrent_hash_map.h>

template <class Key, class Value>
using ConcurrentHashMap =
    tbb::concurrent_hash_map<Key, Value, tbb::tbb_hash_compare<Key>, std::allocator<std::pair<const Key, Value>>>;
