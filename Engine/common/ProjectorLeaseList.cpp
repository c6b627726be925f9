#include "Engine/common/ProjectorLeaseList.h"

#include <algorithm>
#include <utility>

ProjectorLeaseList::~ProjectorLeaseList() { Clear(); }

void ProjectorLeaseList::Add(CProjector* projector)
{
    if (!projector)
        return;
    auto returned = std::make_shared<Returned>();
    // The list does not own the projector: the last lease only reports that
    // nothing lent out refers to it any more.
    Lease lease(projector, [returned](CProjector*) {
        std::lock_guard lock(returned->mutex);
        returned->done = true;
        returned->cv.notify_all();
    });
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.lease.get() == projector)
            return;
    }
    m_entries.push_back({std::move(lease), std::move(returned)});
}

void ProjectorLeaseList::WaitForReturn(Entry entry)
{
    entry.lease.reset();
    std::unique_lock lock(entry.returned->mutex);
    entry.returned->cv.wait(lock, [&] { return entry.returned->done; });
}

bool ProjectorLeaseList::Remove(CProjector* projector)
{
    Entry taken;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.lease.get() == projector; });
        if (found == m_entries.end())
            return false;
        taken = std::move(*found);
        m_entries.erase(found);
    }
    WaitForReturn(std::move(taken));
    return true;
}

void ProjectorLeaseList::Clear()
{
    std::vector<Entry> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_entries);
    }
    for (Entry& entry : taken)
        WaitForReturn(std::move(entry));
}

ProjectorLeaseList::Leases ProjectorLeaseList::Lend() const
{
    std::lock_guard lock(m_mutex);
    Leases leases;
    leases.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        leases.push_back(entry.lease);
    return leases;
}

size_t ProjectorLeaseList::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void ProjectorLeaseList::Reorder(const Leases& order)
{
    std::lock_guard lock(m_mutex);
    std::vector<Entry> sorted;
    sorted.reserve(m_entries.size());
    for (const Lease& wanted : order) {
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.lease && entry.lease == wanted; });
        if (found == m_entries.end())
            continue;
        sorted.push_back(std::move(*found));
    }
    for (Entry& entry : m_entries) {
        if (entry.lease)
            sorted.push_back(std::move(entry));
    }
    m_entries.swap(sorted);
}
