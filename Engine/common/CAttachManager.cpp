/*
 * Keeps one picture controller per captured display and attaches projectors to it. It passes
 * prepare, start, pause, stop and settings calls through to those controllers.
 * CreatePictureController fills the map and the Remove methods and Clear empty it. Controllers
 * enter and leave the map under m_mapMutex, and each is deleted only after it has left, because
 * StillRunning walks the map from other threads. Initialize must run first, or
 * CreatePictureController returns -1.
 */
#include "Engine/common/CAttachManager.h"
#include "Engine/common/LogSite.h"

#include <new>

#include "Engine/common/CDisplay.h"
#include "Engine/common/CDisplayManager.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/CPictureControllerTRV.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/ControllerLog.h"
#include "Engine/common/ProjectionControlRecords.h"

CAttachManager::~CAttachManager() { Clear(); }

void CAttachManager::Initialize(CProjectionController* controller, CDisplayManager* displays,
                                CProjectorManager* projectors, int applicationType)
{
    m_pController = controller;
    m_pDisplayManager = displays;
    m_pProjectorManager = projectors;
    m_nApplicationType = applicationType;
}

// Returns -1 when a manager is unset, the display or projector is unknown, or allocation fails,
// and 0 otherwise. An existing controller is reused, and a projector already attached is not added
// again.
int CAttachManager::CreatePictureController(int projectorId, int displayId)
{
    if (!m_pDisplayManager || !m_pProjectorManager)
        return -1;
    CDisplay* display = m_pDisplayManager->GetDisplay(displayId);
    if (!display)
        return -1;
    // The map key is the display's own id, not displayId, so later lookups must use that id.
    const int key = static_cast<int>(display->GetDisplayID());
    CProjector* projector = m_pProjectorManager->GetProjector(projectorId);
    if (!projector)
        return -1;
    CPictureController* controller = GetPictureController(key);
    if (!controller) {
        // Application type 0 picks the TRV controller and any other value the base one.
        if (m_nApplicationType != 0)
            controller = new (std::nothrow) CPictureController();
        else
            controller = new (std::nothrow) CPictureControllerTRV();
        if (!controller)
            return -1;
        controller->SetAttachManager(this);
        controller->SetDisplay(display);
        controller->SetApplicationType(m_nApplicationType);
        // Only the insertion is locked; building the controller needs no lock.
        std::lock_guard<std::mutex> lock(m_mapMutex);
        m_mapPictureController[key] = controller;
    }
    if (!controller->IsAttachedProjector(projectorId))
        controller->AddProjector(projector);
    return 0;
}

int CAttachManager::CreatePictureController(_TRVENGINE_CONNECTPROJLIST* list, int displayId)
{
    if (!list)
        return -1;
    // An empty list returns 0.
    int result = 0;
    // The entries continue past the one declared.
    const _TRVENGINE_CONNECTPROJ_ENTRY* entries = list->Entries;
    // Stops at the first failure and returns -1; projectors attached before it stay attached.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        result = CreatePictureController(entries[i].nProjectorID, displayId);
        if (result == -1)
            break;
    }
    return result;
}

CPictureController* CAttachManager::GetPictureController(int displayId)
{
    // Reads without the lock, which is allowed because only this thread changes the map.
    auto found = m_mapPictureController.find(displayId);
    return found == m_mapPictureController.end() ? nullptr : found->second;
}

CDisplay* CAttachManager::GetAttachedDisplay(int projectorId)
{
    // Returns the first match in ascending display-id order.
    for (auto& [id, controller] : m_mapPictureController) {
        if (controller->IsAttachedProjector(projectorId))
            return controller->GetDisplay();
    }
    return nullptr;
}

int CAttachManager::RemovePictureController(int displayId)
{
    CPictureController* controller = GetPictureController(displayId);
    // An unknown id returns 0.
    if (!controller)
        return 0;
    // Stopped with no lock held: its threads may report through the
    // controller, which asks StillRunning.
    if (controller->IsRunThread())
        controller->StopProjection();
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        m_mapPictureController.erase(displayId);
    }
    // Deleted only after leaving the map, so StillRunning, which holds the lock, never reaches it.
    delete controller;
    return 0;
}

void CAttachManager::RemovePictureControllerList()
{
    // Every running controller is stopped first; then all are taken out in one swap and deleted.
    for (auto& [id, controller] : m_mapPictureController) {
        if (controller->IsRunThread())
            controller->StopProjection();
    }
    for (auto& [id, controller] : TakePictureControllers())
        delete controller;
}

std::map<int, CPictureController*> CAttachManager::TakePictureControllers()
{
    std::map<int, CPictureController*> taken;
    std::lock_guard<std::mutex> lock(m_mapMutex);
    // The swap leaves the member map empty, and the caller owns what is returned.
    taken.swap(m_mapPictureController);
    return taken;
}

void CAttachManager::Clear()
{
    // No controller is stopped here first.
    for (auto& [id, controller] : TakePictureControllers())
        delete controller;
    m_pController = nullptr;
    m_pDisplayManager = nullptr;
    m_pProjectorManager = nullptr;
}

int CAttachManager::PrepareProjection()
{
    // Every controller's prepare flag is cleared first, so one skipped below keeps a cleared flag.
    ResetPrepareProjection();
    int active = 0;
    for (auto& [id, controller] : m_mapPictureController)
        active += controller->GetProjectorCount() > 0 ? 1 : 0;
    for (auto& [id, controller] : m_mapPictureController) {
        if (controller->GetProjectorCount() == 0)
            continue;
        // With projector counts 2, 0 and 1, active is 2: both controllers with projectors get
        // true, and the empty one is skipped.
        controller->SetMultiThreadFlag(active >= 2);
        const int result = controller->PrepareProjection();
        // The first nonzero result is returned, and controllers after it are not prepared.
        if (result != 0)
            return result;
    }
    return 0;
}

int CAttachManager::PrepareProjection(int displayId)
{
    CPictureController* controller = GetPictureController(displayId);
    if (!controller) {
        PJ_LOG(L"failed to GetPictureController()");
        return -1;
    }
    return controller->PrepareProjection();
}

void CAttachManager::ResetPrepareProjection()
{
    for (auto& [id, controller] : m_mapPictureController)
        controller->ResetPrepareFlag(false);
}

int CAttachManager::StartProjection(int displayId)
{
    CPictureController* controller = GetPictureController(displayId);
    return controller ? controller->StartProjection() : -1;
}

int CAttachManager::StopProjection(int displayId)
{
    CPictureController* controller = GetPictureController(displayId);
    return controller ? controller->StopProjection() : -1;
}

int CAttachManager::PauseProjection(int displayId)
{
    CPictureController* controller = GetPictureController(displayId);
    return controller ? controller->PauseProjection() : -1;
}

int CAttachManager::DisconnectAttachProjector(int projectorId)
{
    // Returns -1 when no display holds the projector, -2 when no controller is keyed by that
    // display's id, and -3 when removal fails.
    CDisplay* display = GetAttachedDisplay(projectorId);
    if (!display)
        return -1;
    CPictureController* controller = GetPictureController(static_cast<int>(display->GetDisplayID()));
    if (!controller)
        return -2;
    const int result = controller->RemoveProjector(projectorId);
    if (result != 0)
        return -3;
    controller->SetTransferThumbnailInfo(nullptr);
    PJ_LOG(L"%ls. %ld. Removed Projector nRet=%d ", LOG_AT(L"CAttachManager::DisconnectAttachProjector()"), result);
    return 0;
}

int CAttachManager::SetPerformanceInfo(CPerformanceInfo* info)
{
    if (!info)
        return -1;
    // Null is rejected with -1; the pointer goes to every controller present now.
    m_pPerformanceInfo = info;
    for (auto& [id, controller] : m_mapPictureController)
        controller->SetPerformanceInfo(info);
    return 0;
}

int CAttachManager::SetExternalProecess(std::list<CExternalProcess*>* processes)
{
    if (!processes)
        return -1;
    // Each current controller gets the same list pointer.
    for (auto& [id, controller] : m_mapPictureController)
        controller->SetExternalProecess(processes);
    return 0;
}

CPictureController* CAttachManager::GetPIctureControllerByUseTRV10MasterPrj()
{
    // Returns the first controller, in display-id order, whose flag is set; with none,
    // SetTransferThumbnailInfo returns -1.
    for (auto& [id, controller] : m_mapPictureController) {
        if (controller->UseTRV10MasterPrjFlg())
            return controller;
    }
    return nullptr;
}

int CAttachManager::SetTransferThumbnailInfo(_THUMBNAIL_TRANSFER_INFO* info)
{
    CPictureController* controller = GetPIctureControllerByUseTRV10MasterPrj();
    return controller ? controller->SetTransferThumbnailInfo(info) : -1;
}

bool CAttachManager::StillRunning()
{
    // Locked because reporting threads call this.
    std::lock_guard<std::mutex> lock(m_mapMutex);
    bool running = false;
    for (auto& [id, controller] : m_mapPictureController)
        running = controller->StillRunning() || running;
    return running;
}

int CAttachManager::CallbackMessage(int code, void* data, int size)
{
    // Returns 0 when no projection controller is set, as before Initialize or after Clear.
    return m_pController ? m_pController->CallbackMessage(code, data, size) : 0;
}
