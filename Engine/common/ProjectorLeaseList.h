#pragma once
// The projectors attached to one display's capture, lent for one pass at a
// time. A pass (the capture thread asking the projectors, handing them a
// frame) holds a lease on each projector it walks; the list's mutex is held
// only to copy or change the list. Taking a projector off waits only until
// the passes holding it end, never for the capture cycle's waits, encoding
// or other projectors' sends, and afterwards nothing lent out refers to it:
// its owner may delete it.
//
// A projector on its way off is first withdrawn: passes no longer see it,
// except the watches that ask whether a send thread still reads a lent
// frame, so a frame it is sending is waited for until it is taken off.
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
    // Hides it from Lend and returns once the passes lent it before have
    // ended; Watch still lends it (false when it was not attached).
    bool Withdraw(CProjector* projector);
    // Takes it off and returns once no lease or watch on it remains (false
    // when it was not attached). Never called while holding a lease or a
    // watch of this list.
    bool Remove(CProjector* projector);
    // Takes every projector off, as Remove does.
    void Clear();
    // The attached projectors, in order, withdrawn ones left out.
    Leases Lend() const;
    // Every projector still on the list, withdrawn ones too: only to ask
    // whether its send thread still reads a lent frame.
    Leases Watch() const;
    // The number Lend gives.
    size_t Size() const;
    // Puts the attached ones of `order` first, in its order; projectors
    // attached meanwhile keep their turn after them, removed ones stay off.
    void Reorder(const Leases& order);

private:
    // Raised when the last copy of a lease given back is returned.
    struct Returned {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // A lease on a projector the list does not own: its last copy only
    // reports that nothing lent out refers to the projector any more.
    struct Handle {
        Lease lease;
        std::shared_ptr<Returned> returned;
    };
    struct Entry {
        CProjector* projector = nullptr;
        Handle lease;
        Handle watch;
        bool withdrawn = false;
    };
    static Handle MakeHandle(CProjector* projector);
    static void GiveBack(Handle handle);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
