#pragma once
// The projectors attached to one display's capture, lent for one pass at a
// time. A pass (the capture thread asking the projectors, handing them a
// frame) holds a lease on each projector it walks; the list's mutex is held
// only to copy or change the list. Taking a projector off waits only until
// the passes holding it end, never for the capture cycle's waits, encoding
// or other projectors' sends, and afterwards nothing lent out refers to it:
// its owner may delete it.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/LumoraExport.h"

class CProjector;

class LUMORA_EXPORT ProjectorLeaseList {
public:
    using Lease = std::shared_ptr<CProjector>;
    using Leases = std::vector<Lease>;

    ProjectorLeaseList() = default;
    ProjectorLeaseList(const ProjectorLeaseList&) = delete;
    ProjectorLeaseList& operator=(const ProjectorLeaseList&) = delete;
    ~ProjectorLeaseList();

    // Null and a projector already attached are ignored.
    void Add(CProjector* projector);
    // Takes it off and returns once no lease on it remains (false when it
    // was not attached). Never called while holding a lease of this list.
    bool Remove(CProjector* projector);
    // Takes every projector off, as Remove does.
    void Clear();
    // The attached projectors, in order.
    Leases Lend() const;
    size_t Size() const;
    // Puts the attached ones of `order` first, in its order; projectors
    // attached meanwhile keep their turn after them, removed ones stay off.
    void Reorder(const Leases& order);

private:
    // Raised when the last lease on a projector taken off is returned.
    struct Returned {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    struct Entry {
        Lease lease;
        std::shared_ptr<Returned> returned;
    };
    static void WaitForReturn(Entry entry);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
