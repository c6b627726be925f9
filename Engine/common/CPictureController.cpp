// The picture controller's relations: the attached projectors and their
// status records, the encoding conditions of both preparation strategies,
// the relation map and its re-balancing, release and performance settings.
#include "Engine/common/CPictureController.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <new>
#include <string>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/ClientResolutionManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/CRectList.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ControllerLog.h"

// Keeps, for one display, the attached projectors, the picture data (conditions) each one is
// encoded from, and a status record per projector. PrepareProjection builds the conditions once
// under m_mtxCycle, using one of two strategies. The minimum-setting strategy shares data between
// projectors with equal minimum image sizes. The optimize strategy runs CreatePictureDatas, then
// InitPictureDatas, then re-balances with ResetRelationMap. m_mapAttachPicture says which data
// each projector receives, m_mapAttachPictDataClieReso holds a dynamic-client-resolution
// projector's own data, and m_listPictDataActive is the distinct set being received. Removal waits
// for lent frames before deleting data, and keeps as retired any data a send thread still holds.
LUMORA_SYNCRO_MUTEX(gSYNCRO_PICTURECONTROL);

namespace {
// Frames the group summary that CreatePictureDatas logs.
const wchar_t* const kSeparator = L"======================================================";
// Partition counts used when minimum image sizes are compared: TRV10 checks all three, while other
// application types check only the first (1).
const int kPartitionCounts[] = {1, 2, 4};

// Gives the log name of a group type; any value that is not ONE, PART or ALL is logged as NONE.
const wchar_t* GroupTypeName(int type)
{
    switch (type) {
    case CPictureController::INCLUDE_CLIRESO_ONE:
        return L"INCLUDE_CLIRESO_ONE";
    case CPictureController::INCLUDE_CLIRESO_PART:
        return L"INCLUDE_CLIRESO_PART";
    case CPictureController::INCLUDE_CLIRESO_ALL:
        return L"INCLUDE_CLIRESO_ALL";
    default:
        return L"INCLUDE_CLIRESO_NONE";
    }
}

// Panels match only when both capabilities exist and their widths and heights are equal, so a
// projector without a capability never shares data through this test.
bool SamePanel(CProjector* a, CProjector* b)
{
    Capability* ca = a->GetCapability();
    Capability* cb = b->GetCapability();
    return ca && cb && ca->getPanelWidth() == cb->getPanelWidth() && ca->getPanelHeight() == cb->getPanelHeight();
}
} // namespace

// Quality settings are first updated from the bandwidth control; after that, the starting quality
// level is set to the quality controller's minimum JPEG quality and FPS.
CPictureController::CPictureController()
    : m_pPictureWaiter(CWaitObjectMac::CreateShared()), m_pCarriedChanges(std::make_unique<CRectList>()),
      m_pQualityController(std::make_unique<CQualityController>())
{
    UpdateQualitySettingByBandWidth(CPerformanceInfo::GetBandwidthControlEnum(), IsPriorQuality(), 1);
    m_stQualityLevel.JpegQuality = m_pQualityController->GetMinJpegQuality();
    m_stQualityLevel.FPS = m_pQualityController->GetMinFPS();
}

// Projection is stopped before Release, so picture data is freed only after that. Release waits
// for lent frames; the encryption buffer is freed last.
CPictureController::~CPictureController()
{
    StopProjection();
    Release();
    delete[] m_pEncryptBuffer;
}

// ---- status records ------------------------------------------------------

tagProjectorStatus* CPictureController::FindStatus(int projectorId)
{
    // Callers must hold m_mtxStatus. Returns null for an id that has no record, and every setter
    // and getter below relies on that.
    auto found = m_mapProjectorStatus.find(projectorId);
    return found == m_mapProjectorStatus.end() ? nullptr : found->second;
}

// An id with no record is ignored. Records exist only after PrepareProjection (or
// PrepareMinimumSetting) has created them.
void CPictureController::SetProjectorStatus(int projectorId, bool enable)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    if (auto* status = FindStatus(projectorId))
        status->bEnableToSend = enable;
}

// False for an unknown id, so a projector without a record never counts as ready to send.
bool CPictureController::IsEnableToSendData(int projectorId)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    auto* status = FindStatus(projectorId);
    return status && status->bEnableToSend;
}

void CPictureController::SetProjectorNeedCFB(int projectorId, bool need)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    if (auto* status = FindStatus(projectorId))
        status->bNeedCompleteFrame = need;
}

bool CPictureController::IsProjectorNeedCFB(int projectorId)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    auto* status = FindStatus(projectorId);
    return status && status->bNeedCompleteFrame;
}

void CPictureController::SetRequiredSendPictureData(int projectorId, bool required)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    if (auto* status = FindStatus(projectorId))
        status->bRequiredSend = required;
}

bool CPictureController::IsRequiredSendPictureData(int projectorId)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    auto* status = FindStatus(projectorId);
    return status && status->bRequiredSend;
}

void CPictureController::SetProjectorProjectionMode(int projectorId, int mode)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    if (auto* status = FindStatus(projectorId))
        status->nProjectionMode = mode;
}

// Returns 0 for an unknown id, which cannot be told apart from a recorded mode of 0.
int CPictureController::GetProjectorProjectionMode(int projectorId)
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    auto* status = FindStatus(projectorId);
    return status ? status->nProjectionMode : 0;
}

// The map owns its records as raw pointers, so each one is deleted before the map is cleared.
void CPictureController::ClearProjectorStatus()
{
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    for (auto& [id, status] : m_mapProjectorStatus)
        delete status;
    m_mapProjectorStatus.clear();
}

// ---- the projector list --------------------------------------------------

void CPictureController::AddProjector(CProjector* projector)
{
    // Only adds the projector to the list. Its status record, waiter and relations are made by
    // PrepareProjection.
    m_projectors.Add(projector);
}

int CPictureController::RemoveProjector(int projectorId)
{
    // An id of -1 removes every projector. Projection is stopped, lent frames are waited for and
    // the picture data is freed, and only then is the list cleared.
    if (projectorId == -1) {
        StopProjection();
        // Frames lent without the capture thread are waited for too.
        RemovePictureData();
        m_projectors.Clear();
        return 0;
    }
    CProjector* found = nullptr;
    size_t count = 0;
    {
        // The leases go before the projector is taken off: Remove waits for
        // every lease on it.
        const ProjectorLeaseList::Leases attached = Attached();
        // The count comes from the same snapshot, so a projector that is the only one attached
        // gives 1 and stops projection.
        count = attached.size();
        for (const auto& projector : attached) {
            if (projector->GetProjectorID() == projectorId) {
                found = projector.get();
                break;
            }
        }
    }
    if (!found)
        return 0;
    // The capture thread is joined before the last projector goes.
    if (count < 2)
        StopProjection();
    // Withdrawn first: no pass lends it another frame, but the cycle still
    // waits for the frame lent to it, which is read to the end before it is
    // taken off (the next encoding would write over it). The cycle's waits
    // and other projectors' sends are not waited for.
    m_projectors.Withdraw(found);
    ForgetRelations(found);
    // Polls until the projector has finished its send or its thread no longer runs. The pause is
    // at least 1 even when m_nWaitSendInterval is zero or negative.
    while (found->IsNowSending() && found->IsRunThread())
        SleepThread(static_cast<unsigned long>(std::max(1, m_nWaitSendInterval.load())));
    m_projectors.Remove(found);
    return 0;
}

// Erasing the projector's own-data entry does not free that data: it stays in m_listPictData until
// RemovePictureData. The active list is rebuilt only in the optimize strategy, since the
// minimum-setting strategy keeps the list it built.
void CPictureController::ForgetRelations(CProjector* projector)
{
    // The cycle walks the relation maps' projectors each time: one its owner
    // may delete after RemoveProjector must be gone from them first.
    std::lock_guard cycle(m_mtxCycle);
    const bool related = m_mapAttachPicture.erase(projector) > 0;
    m_mapAttachPictDataClieReso.erase(projector);
    if (related && !m_bMinimumSetting)
        ResetActivePictureDatas();
}

bool CPictureController::IsAttachedDisplay(int displayId)
{
    // False when no display is set; otherwise the display id, cast to int, is compared.
    return m_pDisplay && static_cast<int>(m_pDisplay->GetDisplayID()) == displayId;
}

bool CPictureController::IsAttachedProjector(int projectorId)
{
    for (const auto& projector : Attached()) {
        if (projector->GetProjectorID() == projectorId)
            return true;
    }
    return false;
}

int CPictureController::GetProjectorCount()
{
    return static_cast<int>(m_projectors.Size());
}

// True as soon as any attached projector carries the TRV10 master flag.
bool CPictureController::UseTRV10MasterPrjFlg()
{
    for (const auto& projector : Attached()) {
        if (projector->GetTRV10MasterPrj())
            return true;
    }
    return false;
}

// ---- preparation ---------------------------------------------------------

bool CPictureController::RequireMinimumSetting()
{
    return CTool::RequireMinimumSetting(m_nApplicationType, m_pPerformanceInfo);
}

CPictureData* CPictureController::NewPictureData()
{
    // Uses nothrow new so that a failed allocation comes back as null; callers turn that into -2.
    return new (std::nothrow) CPictureData();
}

bool CPictureController::SameMinimumSettingSizes(CProjector* a, CProjector* b)
{
    // Example: two projectors with equal partition-1 sizes but different partition-2 sizes count
    // as the same under other application types, and as different under TRV10.
    const int counts = m_nApplicationType == kApplicationTypeTRV10 ? 3 : 1;
    for (int i = 0; i < counts; ++i) {
        const int n = kPartitionCounts[i];
        if (a->GetMinimumSettingImageWidth(n) != b->GetMinimumSettingImageWidth(n)
            || a->GetMinimumSettingImageHeight(n) != b->GetMinimumSettingImageHeight(n))
            return false;
    }
    return true;
}

// Returns -1 when no projector is attached or the display is missing or disabled, and 0 if already
// prepared. Otherwise it bumps the conditions generation and drops the old data and status records
// before choosing a strategy.
int CPictureController::PrepareProjection()
{
    std::lock_guard cycle(m_mtxCycle);
    const ProjectorLeaseList::Leases attached = Attached();
    if (attached.empty() || !m_pDisplay || !m_pDisplay->IsEnabledDisplay())
        return -1;
    if (m_bPrepared)
        return 0;
    m_bPrepared = true;
    ++m_nConditionsGeneration;
    RemovePictureData();
    ClearProjectorStatus();
    // Reset to 1 here. Only the minimum-setting path passes this value straight to the display;
    // InitPictureDatas passes it until the default data sets its own.
    m_nPicturePartition = 1;
    m_bMinimumSetting = RequireMinimumSetting();
    if (m_bMinimumSetting)
        return PrepareMinimumSetting();

    PJ_LOG(L"PictureController for display(ID=%d) is optimize-setting.", static_cast<int>(m_pDisplay->GetDisplayID()));
    {
        std::lock_guard<std::mutex> statusLock(m_mtxStatus);
        for (const auto& projector : attached) {
            // operator[] makes a null slot for a new id, so the delete is harmless; an existing
            // record is replaced with a fresh one.
            auto*& status = m_mapProjectorStatus[projector->GetProjectorID()];
            delete status;
            status = new tagProjectorStatus();
        }
    }
    // All projectors wait on the controller's one shared waiter.
    for (const auto& projector : attached)
        projector->SetPictureWaiter(m_pPictureWaiter);
    // A failed creation or initialisation is reported: capturing with
    // conditions that were never set up would show nothing on a connection
    // reported as made.
    int result = CreatePictureDatas();
    // Performance settings reach the data before InitPictureDatas, and are applied even after a
    // failed creation. ResetRelationMap then runs over whatever relations exist, before any error
    // is returned.
    UpdatePicturePerformance();
    if (result == 0 && InitPictureDatas() != 0)
        result = -3;
    ResetRelationMap();
    if (result != 0)
        return result;
    PJ_LOG(L"PrepareProjection is Finished.");
    return 0;
}

// Runs with m_mtxCycle held by PrepareProjection. The display panel gets the smallest panel size
// among projectors that have info; if none has info it stays INT_MAX. The USB type and command
// padding are taken from the last projector in the order.
int CPictureController::PrepareMinimumSetting()
{
    PJ_LOG(L"PictureController for display(ID=%d) is minimum-setting.", static_cast<int>(m_pDisplay->GetDisplayID()));
    CapabilityList capabilities;
    int panelWidth = INT_MAX;
    int panelHeight = INT_MAX;
    int usbType = 0;
    int headSize = 0;
    int tailSize = 0;

    // Projectors without dynamic client resolution first.
    ProjectorLeaseList::Leases order = Attached();
    // Every projector that does not need dynamic client resolution is swapped forward. Example:
    // [D1, F1, F2] becomes [F1, D1, F2], then [F2, D1, F1], then [F2, F1, D1]. Fixed projectors
    // end up first, but their order among themselves can change.
    for (size_t i = 0; i < order.size(); ++i) {
        for (size_t j = i + 1; j < order.size(); ++j) {
            if (!order[j]->IsRequiredDynamicClientResolution())
                std::swap(order[i], order[j]);
        }
    }
    // The list takes the same order, so later passes walk the projectors as they were prepared
    // here.
    m_projectors.Reorder(order);

    for (const auto& lease : order) {
        CProjector* p = lease.get();
        capabilities.add(p->GetCapability());
        if (_CProjectorInfo* info = p->GetProjectorInfo()) {
            panelWidth = std::min(panelWidth, static_cast<int>(info->m_nPanelWidth));
            panelHeight = std::min(panelHeight, static_cast<int>(info->m_nPanelHeight));
        }
        CPictureData* shared = nullptr;
        // Looks for data already received by another projector with the same minimum image sizes.
        // Because fixed projectors come first, a dynamic projector can find their data.
        for (auto& [q, d] : m_mapAttachPicture) {
            if (q != p && q && d && SameMinimumSettingSizes(p, q)) {
                shared = d;
                break;
            }
        }
        const bool dynamic = p->IsRequiredDynamicClientResolution();
        CPictureData* received = shared;
        // Four cases follow. A fixed projector with no match gets new active data. A fixed
        // projector with a match only receives the shared data. A dynamic projector with no match
        // gets new active data that it both receives and owns. A dynamic projector with a match
        // receives the shared data and also gets inactive data of its own, which the release
        // passes may free later.
        if (!shared || dynamic) {
            CPictureData* created = NewPictureData();
            if (!created)
                return -2;
            m_listPictData.push_back(created);
            created->NeedSyncroProcess(m_bMultiThread);
            created->SetDefaultPicData(false);
            ++m_nPictureDataCount;
            if (!shared) {
                m_listPictDataActive.push_back(created);
                received = created;
            }
            if (dynamic)
                m_mapAttachPictDataClieReso[p] = created;
        }
        m_mapAttachPicture[p] = received;
        {
            std::lock_guard<std::mutex> statusLock(m_mtxStatus);
            auto*& status = m_mapProjectorStatus[p->GetProjectorID()];
            delete status;
            status = new tagProjectorStatus();
        }
        if (_CProjectorInfo* info = p->GetProjectorInfo())
            usbType = static_cast<int>(info->m_nProjectorType);
        headSize = p->GetPicCmdAllocHeadSize();
        tailSize = p->GetPicCmdAllocTailSize();
        p->SetPictureWaiter(m_pPictureWaiter);
    }

    // Runs before the client-resolution setup, so that setup sees the current performance values.
    UpdatePicturePerformance();
    for (const auto& p : order) {
        if (p->IsRequiredDynamicClientResolution())
            PrepareClientResolution(p.get());
    }

    // Each data is initialized at the partition-1 minimum size of a projector that uses it. That
    // is the last match in the receive map, or failing that in the own-data map. Data used by
    // neither is skipped, and the first failure returns -3.
    for (CPictureData* d : m_listPictData) {
        CProjector* q = nullptr;
        for (auto& [p, e] : m_mapAttachPicture) {
            if (e == d)
                q = p;
        }
        if (!q) {
            for (auto& [p, e] : m_mapAttachPictDataClieReso) {
                if (e == d)
                    q = p;
            }
        }
        if (!q)
            continue;
        d->SetUSBType(usbType);
        d->SetAllocPaddingSize(headSize, tailSize);
        if (d->Initialize(m_pDisplay->GetWidth(), m_pDisplay->GetHeight(), m_pDisplay->GetBpp(), &capabilities,
                          q->GetMinimumSettingImageWidth(1), q->GetMinimumSettingImageHeight(1), 0, 0)
            != 0)
            return -3;
    }
    m_pDisplay->SetPanelWidth(panelWidth);
    m_pDisplay->SetPanelHeight(panelHeight);
    m_pDisplay->SetPanelPartition(m_nPicturePartition);
    PJ_LOG(L"PrepareProjection is Finished.");
    return 0;
}

// Example with three attached projectors: no dynamic ones gives NONE, one gives ONE, two give
// PART, three give ALL. A single attached dynamic projector gives ALL, because ALL is tested
// before ONE.
int CPictureController::IsIncludeCliResoProjector()
{
    const ProjectorLeaseList::Leases attached = Attached();
    size_t dynamic = 0;
    for (const auto& projector : attached) {
        if (projector->IsRequiredDynamicClientResolution())
            ++dynamic;
    }
    if (dynamic == 0)
        return INCLUDE_CLIRESO_NONE;
    if (dynamic == attached.size())
        return INCLUDE_CLIRESO_ALL;
    if (dynamic == 1)
        return INCLUDE_CLIRESO_ONE;
    return INCLUDE_CLIRESO_PART;
}

// Sets m_nGroupType, then gives each attached projector data to receive. The first counted data
// becomes the default data. In ONE and PART, dynamic data is created uncounted and added to the
// count only after the loop, so it can never become the default. In ALL, the first data created is
// the default.
int CPictureController::CreatePictureDatas()
{
    m_nGroupType = IsIncludeCliResoProjector();
    auto create = [&](CProjector* owner, bool counted) -> CPictureData* {
        CPictureData* data = NewPictureData();
        if (!data)
            return nullptr;
        m_listPictData.push_back(data);
        m_listPictDataActive.push_back(data);
        data->NeedSyncroProcess(m_bMultiThread);
        data->SetDefaultPicData(false);
        if (counted) {
            if (m_nPictureDataCount == 0) {
                data->SetDefaultPicData(true);
                PJ_LOG(L"Default  picturedata is for projector(%d).", owner->GetProjectorID());
            }
            ++m_nPictureDataCount;
        }
        return data;
    };
    // Searches the relations made so far for another projector with the same panel; any null entry
    // is skipped. With onlyFixed set, a candidate that needs dynamic client resolution is skipped.
    auto findShared = [&](CProjector* p, bool onlyFixed) -> CPictureData* {
        for (auto& [q, d] : m_mapAttachPicture) {
            if (q == p || !q || !d)
                continue;
            if (onlyFixed) {
                Capability* cp = p->GetCapability();
                Capability* cq = q->GetCapability();
                PJ_LOG(L"[SCREENTYPEBUG] ProjectorID=%d, candidate ProjectorID=%d, dynamic=%d, panel=(%d, %d)/(%d, %d).",
                       p->GetProjectorID(), q->GetProjectorID(),
                       static_cast<int>(q->IsRequiredDynamicClientResolution()), cp ? cp->getPanelWidth() : 0,
                       cp ? cp->getPanelHeight() : 0, cq ? cq->getPanelWidth() : 0, cq ? cq->getPanelHeight() : 0);
                if (q->IsRequiredDynamicClientResolution())
                    continue;
            }
            if (SamePanel(p, q))
                return d;
        }
        return nullptr;
    };

    int deferred = 0;
    for (const auto& lease : Attached()) {
        CProjector* p = lease.get();
        CPictureData* d = nullptr;
        switch (m_nGroupType) {
        case INCLUDE_CLIRESO_NONE:
            d = findShared(p, false);
            if (!d && !(d = create(p, true)))
                return -2;
            m_mapAttachPicture[p] = d;
            break;
        case INCLUDE_CLIRESO_ALL:
            if (!(d = create(p, true)))
                return -2;
            m_mapAttachPicture[p] = d;
            m_mapAttachPictDataClieReso[p] = d;
            break;
        default: // ONE and PART
            // A dynamic projector always gets data of its own, which it both receives and owns;
            // ResetRelationMap may later merge such projectors.
            if (p->IsRequiredDynamicClientResolution()) {
                if (!(d = create(p, false)))
                    return -2;
                ++deferred;
                m_mapAttachPicture[p] = d;
                m_mapAttachPictDataClieReso[p] = d;
            } else {
                d = findShared(p, true);
                if (!d && !(d = create(p, true)))
                    return -2;
                m_mapAttachPicture[p] = d;
            }
            break;
        }
    }
    // The dynamic data is counted here, after the default was chosen among the fixed data.
    m_nPictureDataCount += deferred;

    PJ_LOG(L"%ls", kSeparator);
    PJ_LOG(L"Projector GroupType = %ls.", GroupTypeName(m_nGroupType));
    PJ_LOG(L"Created PictureData = %d.", static_cast<int>(m_listPictData.size()));
    PJ_LOG(L"Created AttachMap   = %d.", static_cast<int>(m_mapAttachPicture.size()));
    PJ_LOG(L"%ls", kSeparator);
    // Each new data gets a performance instance matching the platforms of its projectors.
    InitPictureDataPerformance();
    return 0;
}

// Panel width and height are reset to 0, so only the default data sets them. Each data is built
// from the capabilities of every projector receiving it. When any of those projectors is dynamic,
// the last one seen supplies the screen type for client-resolution sizing. Returns -3 at the first
// data that fails to initialize.
int CPictureController::InitPictureDatas()
{
    if (!m_pDisplay)
        return -1;
    m_pDisplay->SetPanelWidth(0);
    m_pDisplay->SetPanelHeight(0);
    m_pDisplay->SetPanelPartition(m_nPicturePartition);
    const int width = m_pDisplay->GetWidth();
    const int height = m_pDisplay->GetHeight();
    const int bpp = m_pDisplay->GetBpp();
    for (CPictureData* d : m_listPictData) {
        CapabilityList capabilities;
        CProjector* lastDynamic = nullptr;
        for (auto& [p, e] : m_mapAttachPicture) {
            if (e != d || !p)
                continue;
            capabilities.add(p->GetCapability());
            if (p->IsRequiredDynamicClientResolution())
                lastDynamic = p;
        }
        int dataWidth = capabilities.getDataWidth(static_cast<unsigned short>(bpp));
        int dataHeight = capabilities.getDataHeight(static_cast<unsigned short>(bpp));
        int maxWidth = dataWidth;
        int maxHeight = dataHeight;
        if (lastDynamic) {
            // Stays kNoResolution, and is not applied, unless PrepareClientResolution returns 0.
            unsigned char id = ClientResolutionManager::kNoResolution;
            if (PrepareClientResolution(d, &capabilities, &id, &dataWidth, &dataHeight, &maxWidth, &maxHeight,
                                        lastDynamic->GetScreenType())
                == 0)
                d->SetClientResolution(id);
        }
        if (d->Initialize(width, height, bpp, &capabilities, dataWidth, dataHeight, maxWidth, maxHeight) != 0)
            return -3;
        // Taken from the first data that reports a nonzero platform.
        if (m_nTargetPlatform == 0)
            m_nTargetPlatform = d->GetTargetPlatform();
        if (d->IsDefaultPicData()) {
            m_pDisplay->SetPanelWidth(d->GetPanelWidth());
            m_pDisplay->SetPanelHeight(d->GetPanelHeight());
            m_pDisplay->SetPanelPartition(d->GetPicturePartition());
            PJ_LOG(L"DisplayID(%d) - Set default picturedata's panelsize=(%d, %d).",
                   static_cast<int>(m_pDisplay->GetDisplayID()), d->GetPanelWidth(), d->GetPanelHeight());
        }
    }
    return 0;
}

// Data that already has a performance instance keeps it. The platforms of the data's projectors go
// into a bitmask, so platform 3 sets bit 3 (0x8); a platform number at or above the mask's bit
// width is left out. The instance uses the lowest IM version for that mask, and performance level
// 3 when no performance info is set.
void CPictureController::InitPictureDataPerformance()
{
    for (CPictureData* d : m_listPictData) {
        if (d->IsSetPerformanceInfoInstance())
            continue;
        unsigned long mask = 0;
        for (auto& [p, e] : m_mapAttachPicture) {
            if (e == d && p && p->GetCapability()) {
                const unsigned platform = p->GetCapability()->getPlatform();
                if (platform < sizeof(mask) * 8)
                    mask |= 1UL << platform;
            }
        }
        auto* performance = new CPerformanceInfo();
        performance->Initialize(m_nApplicationType, CProjectorManager::GetLowestIMVersion(mask), GetPerformanceLevel());
        d->SetPerformanceInstance(performance);
    }
}

// ---- re-balancing --------------------------------------------------------

void CPictureController::ResetRelationMap()
{
    if (m_bMinimumSetting)
        return;
    const int moved = DetachRelationMap() + AttachRelationMap();
    if (moved > 0)
        ResetActivePictureDatas();
}

// Callers erase each projector's entry first and then set it to its new data here.
void CPictureController::MoveRelations(const std::vector<std::pair<CProjector*, CPictureData*>>& moves)
{
    for (auto& [projector, data] : moves) {
        m_mapAttachPicture[projector] = data;
        PJ_LOG(L"Create Relaion(ProjectorID=%d, PictureData=%p).", projector->GetProjectorID(),
               static_cast<void*>(data));
    }
}

// Does nothing for NONE and ONE. For each active data, if its dynamic projectors differ in client
// resolution, each one that has data of its own is moved back onto it. Example: A (resolution 1)
// and B (resolution 2) share X, so A moves to its own data and B to its own, while fixed
// projectors stay on X. Returns the number of data split.
int CPictureController::DetachRelationMap()
{
    if (m_nGroupType == INCLUDE_CLIRESO_NONE || m_nGroupType == INCLUDE_CLIRESO_ONE)
        return 0;
    int split = 0;
    const std::list<CPictureData*> active = m_listPictDataActive;
    for (CPictureData* d : active) {
        std::vector<CProjector*> dynamic;
        for (auto& [p, e] : m_mapAttachPicture) {
            if (e == d && p && p->IsRequiredDynamicClientResolution())
                dynamic.push_back(p);
        }
        bool differs = false;
        for (CProjector* p : dynamic)
            differs = differs || p->GetClientResolution() != dynamic.front()->GetClientResolution();
        if (!differs)
            continue;
        std::vector<std::pair<CProjector*, CPictureData*>> moves;
        for (CProjector* p : dynamic) {
            auto own = m_mapAttachPictDataClieReso.find(p);
            if (own == m_mapAttachPictDataClieReso.end() || !own->second)
                continue;
            PJ_LOG(L"Delete Relaion(ProjectorID=%d, PictureData=%p).", p->GetProjectorID(), static_cast<void*>(d));
            m_mapAttachPicture.erase(p);
            moves.emplace_back(p, own->second);
        }
        MoveRelations(moves);
        ++split;
    }
    return split;
}

// Does nothing for NONE and ONE. In ALL, the projector whose own data is the default goes first,
// so matching projectors gather on the default data. Every other attached dynamic projector then
// tries to pull matching projectors onto its data. Returns how many projectors pulled any in.
int CPictureController::AttachRelationMap()
{
    if (m_nGroupType == INCLUDE_CLIRESO_NONE || m_nGroupType == INCLUDE_CLIRESO_ONE)
        return 0;
    const ProjectorLeaseList::Leases attached = Attached();
    int merged = 0;
    CProjector* anchor = nullptr;
    if (m_nGroupType == INCLUDE_CLIRESO_ALL) {
        for (auto& [p, d] : m_mapAttachPictDataClieReso) {
            if (d && d->IsDefaultPicData()) {
                anchor = p;
                break;
            }
        }
        if (anchor)
            merged += AttachRelationMapForProjector(anchor);
    }
    for (const auto& p : attached) {
        if (p.get() != anchor && p->IsRequiredDynamicClientResolution())
            merged += AttachRelationMapForProjector(p.get());
    }
    return merged;
}

// Pulls every other dynamic projector that is on different data but has the same condition onto
// this projector's data. They are gathered first and erased afterwards, because erasing inside the
// loop over the map would invalidate its iterator. Returns 1 if any moved, otherwise 0.
int CPictureController::AttachRelationMapForProjector(CProjector* projector)
{
    if (!projector)
        return 0;
    auto own = m_mapAttachPicture.find(projector);
    if (own == m_mapAttachPicture.end() || !own->second)
        return 0;
    CPictureData* d = own->second;
    std::vector<CProjector*> joining;
    for (auto& [q, e] : m_mapAttachPicture) {
        if (q == projector || !q || e == d || !q->IsRequiredDynamicClientResolution())
            continue;
        if (!CompareSamePJCondition(projector, q))
            continue;
        PJ_LOG(L"Delete Relaion(ProjectorID=%d, PictureData=%p).", q->GetProjectorID(), static_cast<void*>(e));
        joining.push_back(q);
    }
    std::vector<std::pair<CProjector*, CPictureData*>> moves;
    for (CProjector* q : joining) {
        m_mapAttachPicture.erase(q);
        moves.emplace_back(q, d);
    }
    MoveRelations(moves);
    return moves.empty() ? 0 : 1;
}

// Same condition means same client resolution, both capabilities present, and the same platform,
// panel width, panel height and client-resolution support.
bool CPictureController::CompareSamePJCondition(CProjector* a, CProjector* b)
{
    if (!a || !b || a->GetClientResolution() != b->GetClientResolution())
        return false;
    Capability* ca = a->GetCapability();
    Capability* cb = b->GetCapability();
    return ca && cb && ca->getPlatform() == cb->getPlatform() && ca->getPanelWidth() == cb->getPanelWidth()
        && ca->getPanelHeight() == cb->getPanelHeight()
        && ca->isSupportClientResolution() == cb->isSupportClientResolution();
}

// Rebuilds the list as the distinct non-null data in the receive map, kept in map order. It is
// logged only when the count changes.
void CPictureController::ResetActivePictureDatas()
{
    const int before = static_cast<int>(m_listPictDataActive.size());
    m_listPictDataActive.clear();
    for (auto& [p, d] : m_mapAttachPicture) {
        if (!d)
            continue;
        bool present = false;
        for (CPictureData* active : m_listPictDataActive)
            present = present || active == d;
        if (!present)
            m_listPictDataActive.push_back(d);
    }
    const int after = static_cast<int>(m_listPictDataActive.size());
    if (after != before)
        PJ_LOG(L"ActivePictureDataCount(%d=>%d).", before, after);
}

// ---- release -------------------------------------------------------------

void CPictureController::ReleaseNoUsePictureDatas()
{
    // Other application types release nothing.
    if (m_nApplicationType == kApplicationTypeTRV)
        ReleaseNoUsePictureDatasTRV();
    else if (m_nApplicationType == kApplicationTypeTRV10)
        ReleaseNoUsePictureDatasTRV10();
}

// Frees the projector's own data, takes it out of m_listPictData and the count, and drops the
// own-data entry; a projector without own data is left alone.
void CPictureController::ReleaseOwnCondition(CProjector* projector)
{
    auto own = m_mapAttachPictDataClieReso.find(projector);
    if (own == m_mapAttachPictDataClieReso.end())
        return;
    CPictureData* data = own->second;
    m_listPictData.remove(data);
    delete data;
    m_mapAttachPictDataClieReso.erase(own);
    --m_nPictureDataCount;
    PJ_LOG(L"Delete Picture Data = %p", static_cast<void*>(data));
    PrintPictureDatas();
}

namespace {
// A projector whose own condition exists but is not active.
bool HasIdleOwnCondition(CProjector* p, const std::map<CProjector*, CPictureData*>& own,
                         const std::list<CPictureData*>& active)
{
    // True only for a connected dynamic projector whose own data exists and is not in the active
    // list.
    if (!p->IsConnected() || !p->IsRequiredDynamicClientResolution())
        return false;
    auto found = own.find(p);
    if (found == own.end() || !found->second)
        return false;
    for (CPictureData* d : active) {
        if (d == found->second)
            return false;
    }
    return true;
}
} // namespace

// Only in the minimum-setting strategy: every idle own data is freed.
void CPictureController::ReleaseNoUsePictureDatasTRV()
{
    if (!m_bMinimumSetting)
        return;
    for (const auto& p : Attached()) {
        if (HasIdleOwnCondition(p.get(), m_mapAttachPictDataClieReso, m_listPictDataActive))
            ReleaseOwnCondition(p.get());
    }
}

// Only in the minimum-setting strategy. Idle own data is freed only when another projector on some
// data has the same minimum sizes at all three partitions. Candidates are the fixed projectors
// receiving that data or, if none, the connected projectors owning it. The loop walks a copy,
// because ReleaseOwnCondition removes from m_listPictData.
void CPictureController::ReleaseNoUsePictureDatasTRV10()
{
    if (!m_bMinimumSetting)
        return;
    for (const auto& lease : Attached()) {
        CProjector* p = lease.get();
        if (!HasIdleOwnCondition(p, m_mapAttachPictDataClieReso, m_listPictDataActive))
            continue;
        bool released = false;
        for (CPictureData* d : std::list<CPictureData*>(m_listPictData)) {
            std::vector<CProjector*> candidates;
            for (auto& [q, e] : m_mapAttachPicture) {
                if (q != p && e == d && !q->IsRequiredDynamicClientResolution())
                    candidates.push_back(q);
            }
            if (candidates.empty()) {
                for (auto& [q, e] : m_mapAttachPictDataClieReso) {
                    if (q != p && e == d && q->IsConnected())
                        candidates.push_back(q);
                }
            }
            for (CProjector* q : candidates) {
                bool same = true;
                for (int n : kPartitionCounts) {
                    same = same && q->GetMinimumSettingImageWidth(n) == p->GetMinimumSettingImageWidth(n)
                        && q->GetMinimumSettingImageHeight(n) == p->GetMinimumSettingImageHeight(n);
                }
                if (same) {
                    ReleaseOwnCondition(p);
                    released = true;
                    break;
                }
            }
            if (released)
                break;
        }
    }
}

int CPictureController::ConnectedSendingCount()
{
    // Every attached projector whose send thread still holds a lent frame
    // counts, connected or not: a session that dropped mid-frame still has
    // its send thread framing the list.
    int sending = 0;
    for (const auto& projector : m_projectors.Watch()) {
        if (projector->IsNowSending())
            ++sending;
    }
    return sending;
}

// Polls up to steps times, sleeping kRemoveWaitStepMs between checks. It logs the steps left and
// returns whether no send remains after the last check.
bool CPictureController::WaitForLentFrames(int steps)
{
    int remain = steps;
    while (remain > 0 && ConnectedSendingCount() > 0) {
        CToolMac::Sleep(kRemoveWaitStepMs);
        --remain;
    }
    PJ_LOG(L"timeout remain=%d", remain);
    return ConnectedSendingCount() == 0;
}

// Each projector still sending has its picture channel shut down, so its blocked send can end.
void CPictureController::AbortLentFrames()
{
    for (const auto& projector : m_projectors.Watch()) {
        if (projector->IsNowSending()) {
            PJ_LOG(L"projectorID=%d still sends a lent frame: its picture channel is shut down",
                   projector->GetProjectorID());
            projector->AbortPictureSending();
        }
    }
}

void CPictureController::RemovePictureData()
{
    // The frames belong to the picture data: none goes while a send thread
    // still reads one. A send blocked on a projector that stopped reading is
    // ended by shutting its picture channel down.
    bool free = WaitForLentFrames(kRemoveWaitSteps);
    // After the abort, a second, separate wait gives the sends time to finish.
    if (!free) {
        AbortLentFrames();
        free = WaitForLentFrames(kAbortWaitSteps);
    }
    // Relations are cleared whatever the outcome; data is freed only when no send remains.
    m_mapAttachPicture.clear();
    m_listPictDataActive.clear();
    m_mapAttachPictDataClieReso.clear();
    if (free) {
        // Data retired by an earlier removal is freed as well, now that no send holds a frame.
        for (CPictureData* data : m_listRetiredPictData)
            delete data;
        m_listRetiredPictData.clear();
        for (CPictureData* data : m_listPictData)
            delete data;
    } else {
        // Kept until no send thread holds a frame (a later removal or the end).
        PJ_LOG(L"a send thread still holds a lent frame: its picture data is kept");
        // splice moves every node into the retired list, leaving m_listPictData empty.
        m_listRetiredPictData.splice(m_listRetiredPictData.end(), m_listPictData);
    }
    m_listPictData.clear();
    m_nPictureDataCount = 0;
}

void CPictureController::Release()
{
    // Display buffers are released and the display pointer is dropped first, so IsAttachedDisplay
    // gives false from here on.
    if (m_pDisplay) {
        m_pDisplay->ReleasePauseDIB();
        m_pDisplay->DeleteJpegBuffer();
        m_pDisplay->DeleteThumbnailJpegBuffer();
        m_pDisplay = nullptr;
    }
    // The frames go only once no send thread reads one: that is asked of the
    // projectors, so they are taken off after.
    RemovePictureData();
    m_projectors.Clear();
    // Status records are freed last, after the picture data and the projector list.
    ClearProjectorStatus();
}

// Writes the pointers of all four collections to the log.
void CPictureController::PrintPictureDatas()
{
    PJ_LOG(L"m_listPictData ObjectList");
    for (CPictureData* d : m_listPictData)
        PJ_LOG(L"  %p", static_cast<void*>(d));
    PJ_LOG(L"m_listPictDataActive ObjectList");
    for (CPictureData* d : m_listPictDataActive)
        PJ_LOG(L"  %p", static_cast<void*>(d));
    PJ_LOG(L"m_mapAttachPicture ObjectList");
    for (auto& [p, d] : m_mapAttachPicture)
        PJ_LOG(L"  %p - %p", static_cast<void*>(p), static_cast<void*>(d));
    PJ_LOG(L"m_mapAttachPictDataClieReso ObjectList");
    for (auto& [p, d] : m_mapAttachPictDataClieReso)
        PJ_LOG(L"  %p - %p", static_cast<void*>(p), static_cast<void*>(d));
}

// ---- performance ---------------------------------------------------------

int CPictureController::SetPerformanceInfo(CPerformanceInfo* info)
{
    // A null pointer is rejected with -1. Otherwise the settings are applied and a condition
    // update is announced.
    if (!info)
        return -1;
    m_pPerformanceInfo = info;
    UpdatePicturePerformance();
    NotifyUpdateCondition();
    return 0;
}

// Does nothing until performance info is set. In PrepareProjection it runs before
// InitPictureDatas, so the capture and resend intervals use the target platform from an earlier
// preparation or its starting value.
void CPictureController::UpdatePicturePerformance()
{
    if (!m_pPerformanceInfo)
        return;
    m_nCaptureInterval = m_pPerformanceInfo->GetCaptureInterval(m_nUpdateArea, m_nTargetPlatform);
    m_nResendInterval = m_pPerformanceInfo->GetResendInterval(m_nTargetPlatform);
    m_bDoubleBuffer = CPerformanceInfo::IsUseDoubleBuffer();
    m_nWaitSendInterval = CPerformanceInfo::GetWaitSendInterval();
    PJ_LOG(L"%ls - IMVersion=%d, Performance=%d, CaptureInterval=%d, ResendWaitInterval=%d, UseDoubleBuffer=%d, "
           L"WaitSendTime=%d",
           L"CPictureController::UpdatePicturePerformance()", m_pPerformanceInfo->GetLowestIMVersion(),
           m_pPerformanceInfo->GetPerformance(), m_nCaptureInterval, m_nResendInterval,
           static_cast<int>(m_bDoubleBuffer), m_nWaitSendInterval.load());
    m_bCliResoNetworkOption = CPerformanceInfo::GetCliResoNetworkOption();
    PJ_LOG(L"Update ClientResolution Option.(DropReso=%d)", static_cast<int>(m_bCliResoNetworkOption));
    m_bResolutionDropBandWidth = CPerformanceInfo::IsResolutionDropBandWidthControl();
    // Every data, active or not, receives the same performance info.
    for (CPictureData* d : m_listPictData)
        d->SetPerformance(m_pPerformanceInfo);
    m_bAllCapture = true;
}

int CPictureController::GetPerformanceLevel()
{
    // Level 3 when no performance info is set.
    return m_pPerformanceInfo ? m_pPerformanceInfo->GetPerformance() : 3;
}

// A null list is rejected with -1; otherwise every data is given the same list pointer.
int CPictureController::SetExternalProecess(std::list<CExternalProcess*>* processes)
{
    if (!processes)
        return -1;
    for (CPictureData* d : m_listPictData)
        d->SetExternalProecess(processes);
    return 0;
}
