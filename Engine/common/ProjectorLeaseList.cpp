/*
 * Keeps a list of projectors and hands out shared leases of them, and lets an entry be taken out
 * only after its borrowers have let go. Each entry carries two handles: lease, copied out by Lend
 * while the entry is not withdrawn, and watch, copied out by Watch for every entry. Withdraw drops
 * only the lend handle and waits for its copies; Remove, Clear and the destructor drop both
 * handles and wait. Each wait happens after the entry is updated or taken out, outside m_mutex.
 */
#include "Engine/common/ProjectorLeaseList.h"

#include <algorithm>
#include <utility>

ProjectorLeaseList::~ProjectorLeaseList() { Clear(); }

ProjectorLeaseList::Handle ProjectorLeaseList::MakeHandle(CProjector* projector)
{
    auto returned = std::make_shared<Returned>();
    // The lease's deleter never deletes the projector. It only sets done and wakes waiters, which
    // GiveBack relies on. returned is shared, so it outlives the lease.
    Lease lease(projector, [returned](CProjector*) {
        std::lock_guard lock(returned->mutex);
        returned->done = true;
        returned->cv.notify_all();
    });
    return {std::move(lease), std::move(returned)};
}

void ProjectorLeaseList::GiveBack(Handle handle)
{
    // An empty handle, such as the one Withdraw leaves behind, has nothing to wait for.
    if (!handle.returned)
        return;
    // This copy is dropped first so that the deleter can run once the last copy handed out by Lend
    // or Watch is dropped. The wait returns only then, so a thread that still holds a copy of this
    // lease must not call a method that gives it back.
    handle.lease.reset();
    std::unique_lock lock(handle.returned->mutex);
    handle.returned->cv.wait(lock, [&] { return handle.returned->done; });
}

void ProjectorLeaseList::Add(CProjector* projector)
{
    if (!projector)
        return;
    // Handles are made before the lock is taken. For a projector already listed they are dropped
    // unused, and their deleters run with no waiter.
    Entry entry{projector, MakeHandle(projector), MakeHandle(projector), false};
    std::lock_guard lock(m_mutex);
    for (const Entry& existing : m_entries) {
        if (existing.projector == projector)
            return;
    }
    m_entries.push_back(std::move(entry));
}

bool ProjectorLeaseList::Withdraw(CProjector* projector)
{
    Handle taken;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.projector == projector; });
        if (found == m_entries.end())
            return false;
        // A withdrawn entry leaves Lend and Size but stays in Watch until Remove or Clear.
        // Emptying lease makes a second Withdraw return true at once.
        found->withdrawn = true;
        taken = std::move(found->lease);
        found->lease = {};
    }
    // The wait happens outside the lock, so Lend, Watch and the other list calls do not block
    // while borrowers finish.
    GiveBack(std::move(taken));
    return true;
}

bool ProjectorLeaseList::Remove(CProjector* projector)
{
    Entry taken;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.projector == projector; });
        if (found == m_entries.end())
            return false;
        taken = std::move(*found);
        m_entries.erase(found);
    }
    GiveBack(std::move(taken.lease));
    GiveBack(std::move(taken.watch));
    return true;
}

void ProjectorLeaseList::Clear()
{
    std::vector<Entry> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_entries);
    }
    for (Entry& entry : taken) {
        GiveBack(std::move(entry.lease));
        GiveBack(std::move(entry.watch));
    }
}

ProjectorLeaseList::Leases ProjectorLeaseList::Lend() const
{
    std::lock_guard lock(m_mutex);
    Leases leases;
    leases.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        if (!entry.withdrawn)
            leases.push_back(entry.lease.lease);
    }
    return leases;
}

ProjectorLeaseList::Leases ProjectorLeaseList::Watch() const
{
    std::lock_guard lock(m_mutex);
    Leases watches;
    watches.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        watches.push_back(entry.watch.lease);
    return watches;
}

size_t ProjectorLeaseList::Size() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.withdrawn; }));
}

void ProjectorLeaseList::Reorder(const Leases& order)
{
    std::lock_guard lock(m_mutex);
    std::vector<Entry> sorted;
    sorted.reserve(m_entries.size());
    for (const Lease& wanted : order) {
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.projector && entry.projector == wanted.get();
        });
        if (found == m_entries.end())
            continue;
        sorted.push_back(std::move(*found));
        // A moved Entry keeps its raw pointer, so the pointer is nulled by hand. A lease repeated
        // in order then matches nothing, and the second loop skips entries already taken. Entries
        // not named in order keep their relative order after the named ones.
        found->projector = nullptr;
    }
    for (Entry& entry : m_entries) {
        if (entry.projector)
            sorted.push_back(std::move(entry));
    }
    m_entries.swap(sorted);
}
