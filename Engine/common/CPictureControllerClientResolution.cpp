// The picture controller's side of the client-resolution negotiation and of
// partition and display-size changes.
#include <algorithm>
#include "Engine/common/ProjectorNegotiationStates.h"
#include <climits>

#include "Engine/common/CDisplay.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ClientResolutionManager.h"
#include "Engine/common/ControllerLog.h"

// Fills a manager with everything selection reads: the projector's screen type, its panel size,
// the given ID list, the desktop size, the performance level and both resolution-drop flags. It
// dereferences m_pDisplay unchecked, so every caller tests it first. When GetProjectorInfo returns
// null the panel width and height are left at the manager's defaults.
void CPictureController::SetUpManager(ClientResolutionManager& manager, CProjector* projector,
                                      const std::vector<unsigned char>& ids)
{
    manager.setScreenType(projector->GetScreenType());
    if (_CProjectorInfo* info = projector->GetProjectorInfo()) {
        manager.setPJPanelWidth(static_cast<int>(info->m_nPanelWidth));
        manager.setPJPanelHeight(static_cast<int>(info->m_nPanelHeight));
    }
    manager.setResolutionList(ids);
    manager.setDesktopWidth(m_pDisplay->GetWidth());
    manager.setDesktopHeight(m_pDisplay->GetHeight());
    manager.setSliderPosition(GetPerformanceLevel());
    manager.setResolutionDropOptionChecked(m_bCliResoNetworkOption);
    manager.setResolutionDropBandWidthControl(m_bResolutionDropBandWidth);
}

// Records the ID and size in the picture data. The display is resized only when that data is the
// default picture data, so other picture data changes leave the desktop-facing display untouched.
// The projector is used only for the log line.
void CPictureController::ApplyClientResolution(CPictureData* data, unsigned char id, int width, int height,
                                               CProjector* projector)
{
    data->UpdateClientResolution(id, width, height);
    if (data->IsDefaultPicData() && m_pDisplay)
        m_pDisplay->UpdateClientResolution(width, height);
    PJ_LOG(L"ProjectID=%d. resoID=%d, resoW=%d, resoH=%d.", projector->GetProjectorID(), static_cast<int>(id), width,
           height);
}

// Returns -1 without a display; otherwise stores the single-picture ID, the full ID list and the
// multi-picture ID on the projector and returns 0.
int CPictureController::PrepareClientResolution(CProjector* projector)
{
    if (!m_pDisplay)
        return -1;
    const std::vector<unsigned char> ids = projector->GetCapability()->getClientResolutionIDs();
    ClientResolutionManager manager;
    SetUpManager(manager, projector, ids);
    const unsigned char id = manager.selectClientResolutionID();
    projector->SetClientResolution(id);
    projector->SetClientResolutionList(ids);
    // Set after the single selection and just before the multi selection, so only the multi
    // selection is made with the projector's multi-high-resolution mode.
    manager.setMultiHighResoOptionChecked(projector->IsMultiHighResoMode());
    projector->SetMultiClientResolution(manager.selectClientResolutionIDMulti());
    return 0;
}

// width and height are in/out: they are read as the panel size and then overwritten with the
// chosen resolution's size. maxWidth and maxHeight receive the size of the largest-area ID.
// Returns -1 if the display or any pointer argument is null.
int CPictureController::PrepareClientResolution(CPictureData* data, CapabilityList* capabilities, unsigned char* id,
                                                int* width, int* height, int* maxWidth, int* maxHeight,
                                                int screenType)
{
    if (!m_pDisplay || !capabilities || !id || !width || !height || !maxWidth || !maxHeight)
        return -1;
    const std::vector<unsigned char> ids = capabilities->getClientResolutionIDs();
    ClientResolutionManager manager;
    manager.setScreenType(screenType);
    manager.setPJPanelWidth(*width);
    manager.setPJPanelHeight(*height);
    manager.setResolutionList(ids);
    manager.setDesktopWidth(m_pDisplay->GetWidth());
    manager.setDesktopHeight(m_pDisplay->GetHeight());
    manager.setSliderPosition(GetPerformanceLevel());
    manager.setResolutionDropOptionChecked(m_bCliResoNetworkOption);
    manager.setResolutionDropBandWidthControl(m_bResolutionDropBandWidth);

    *id = manager.selectClientResolutionID();
    *width = ClientResolutionManager::getResolutionWidth(*id);
    *height = ClientResolutionManager::getResolutionHeight(*id);
    const unsigned char largest = manager.selectClientResolutionIDMaxArea();
    *maxWidth = ClientResolutionManager::getResolutionWidth(largest);
    *maxHeight = ClientResolutionManager::getResolutionHeight(largest);

    // Only projectors attached to this exact picture data and needing dynamic resolution take the
    // result. The single manager is reused, with the multi-high option reset per projector so each
    // multi selection reflects that projector's own mode.
    for (auto& [p, d] : m_mapAttachPicture) {
        if (d != data || !p || !p->IsRequiredDynamicClientResolution())
            continue;
        p->SetClientResolution(*id);
        p->SetClientResolutionList(ids);
        manager.setMultiHighResoOptionChecked(p->IsMultiHighResoMode());
        p->SetMultiClientResolution(manager.selectClientResolutionIDMulti());
        PJ_LOG(L"ProjectorID=%d, ClientResolution(%d).", p->GetProjectorID(), static_cast<int>(*id));
        PJ_LOG(L"ProjectorID=%d, MultiClientResolution(%d).", p->GetProjectorID(),
               static_cast<int>(p->GetMultiClientResolution()));
    }
    return 0;
}

// Advances projectors waiting in kListReceived or kChooseAgain: if the freshly chosen ID differs
// from the current one it is stored as pending and the status becomes kUpdateChosen, otherwise the
// status drops to kIdle. Projectors in any other status are left as they are.
int CPictureController::ConfirmClientResolutionStatus()
{
    if (!m_pDisplay)
        return -1;
    for (auto& [p, d] : m_mapAttachPicture) {
        if (!p || !d || !p->IsRequiredDynamicClientResolution())
            continue;
        const int status = p->GetClientResolutionStatus();
        if (status != ClientResolutionStatus::kListReceived && status != ClientResolutionStatus::kChooseAgain)
            continue;
        const unsigned char newId = GetNewClientResolution(p);
        const unsigned char current = p->GetClientResolution();
        PJ_LOG(L"ProjectID=%d, Compare(newResoID=%d, currResoID=%d).", p->GetProjectorID(), static_cast<int>(newId),
               static_cast<int>(current));
        if (newId != current) {
            p->SetUpdateClientResolution(newId);
            p->SetClientResolutionStatus(ClientResolutionStatus::kUpdateChosen);
        } else {
            p->SetClientResolutionStatus(ClientResolutionStatus::kIdle);
        }
    }
    return 0;
}

// With one partition the ID is recomputed from the list the projector stored earlier, so desktop
// or performance-level changes since then are reflected; with any other partition the stored multi
// ID is returned unchanged. Returns kNoResolution when the display or projector is null.
unsigned char CPictureController::GetNewClientResolution(CProjector* projector)
{
    if (!m_pDisplay || !projector)
        return ClientResolutionManager::kNoResolution;
    if (m_nPicturePartition == 1) {
        ClientResolutionManager manager;
        SetUpManager(manager, projector, projector->GetClientResolutionList());
        const unsigned char id = manager.selectClientResolutionID();
        PJ_LOG(L"ProjectID=%d, New Resolution(resoID=%d).", projector->GetProjectorID(), static_cast<int>(id));
        return id;
    }
    const unsigned char id = projector->GetMultiClientResolution();
    PJ_LOG(L"ProjectID=%d, Select Multi Resolution(resoID=%d).", projector->GetProjectorID(), static_cast<int>(id));
    return id;
}

// Applies the ID only for projectors in kAccepted and then marks them kApplied, so each acceptance
// is applied once.
int CPictureController::UpdateClientResolution()
{
    if (!m_pDisplay)
        return -1;
    for (auto& [p, d] : m_mapAttachPicture) {
        if (!p || !d || !p->IsRequiredDynamicClientResolution() || p->GetClientResolutionStatus() != ClientResolutionStatus::kAccepted)
            continue;
        const unsigned char id = p->GetClientResolution();
        ApplyClientResolution(d, id, ClientResolutionManager::getResolutionWidth(id),
                              ClientResolutionManager::getResolutionHeight(id), p);
        p->SetClientResolutionStatus(ClientResolutionStatus::kApplied);
    }
    return 0;
}

// Does nothing unless the minimum setting is on. Takes the smallest width and height over all
// attached projectors: dynamic ones contribute their multi-resolution size, others their info's
// minimum image size, and a projector with neither contributes nothing. Example: multi sizes
// 1280x800 plus an info minimum of 1024x768 give 1024x768, written to every projector's info.
void CPictureController::UpdateMultiMimimumClientResolution()
{
    if (!m_bMinimumSetting)
        return;
    const ProjectorLeaseList::Leases attached = Attached();
    int width = INT_MAX;
    int height = INT_MAX;
    bool taken = false;
    for (const auto& lease : attached) {
        CProjector* p = lease.get();
        _CProjectorInfo* info = p->GetProjectorInfo();
        if (p->IsRequiredDynamicClientResolution()) {
            const unsigned char id = p->GetMultiClientResolution();
            width = std::min(width, ClientResolutionManager::getResolutionWidth(id));
            height = std::min(height, ClientResolutionManager::getResolutionHeight(id));
            taken = true;
        } else if (info) {
            width = std::min(width, static_cast<int>(info->m_nMinImageWidth));
            height = std::min(height, static_cast<int>(info->m_nMinImageHeight));
            taken = true;
        }
    }
    // Without any contribution width and height are still INT_MAX, so returning here avoids
    // writing that into the infos.
    if (!taken)
        return;
    for (const auto& lease : attached) {
        CProjector* p = lease.get();
        if (_CProjectorInfo* info = p->GetProjectorInfo()) {
            // Negative values are clamped to zero before the unsigned cast.
            info->m_nMultiMinImageWidth = static_cast<uint32_t>(std::max(width, 0));
            info->m_nMultiMinImageHeight = static_cast<uint32_t>(std::max(height, 0));
        }
    }
}

// Used when applying a partition change: with one partition the current single ID is returned as
// stored, not recomputed; otherwise the stored multi ID.
unsigned char CPictureController::ChangeMultiResolution(CProjector* projector)
{
    if (m_nPicturePartition != 1) {
        const unsigned char id = projector->GetMultiClientResolution();
        PJ_LOG(L"ProjectID=%d, Select Multi Resolution(resoID=%d).", projector->GetProjectorID(), static_cast<int>(id));
        return id;
    }
    const unsigned char id = projector->GetClientResolution();
    PJ_LOG(L"ProjectID=%d, Select Client Resolution(resoID=%d).", projector->GetProjectorID(), static_cast<int>(id));
    return id;
}

// The partition is stored first because UpdateMultiResolution reaches ChangeMultiResolution, which
// reads m_nPicturePartition. With the minimum setting the saved pairings from
// m_mapAttachPictDataClieReso are restored before the resolutions are applied.
int CPictureController::UpdatePartition(int partition)
{
    PJ_LOG(L"Partition(%d => %d).", m_nPicturePartition, partition);
    m_nPicturePartition = partition;
    if (m_bMinimumSetting) {
        for (auto& [p, own] : m_mapAttachPictDataClieReso) {
            if (p && own && p->IsRequiredDynamicClientResolution())
                m_mapAttachPicture[p] = own;
        }
    }
    UpdateMultiResolution(partition);
    if (m_bMinimumSetting) {
        for (auto& [p, d] : m_mapAttachPicture) {
            if (!p || !d || !p->IsRequiredDynamicClientResolution())
                continue;
            // The first entry in m_listPictData with the same panel size wins; d is a reference
            // into the map, so assigning it rebinds the projector to that picture data before the
            // active list is rebuilt.
            for (CPictureData* candidate : m_listPictData) {
                if (candidate->GetPanelWidth() == d->GetPanelWidth()
                    && candidate->GetPanelHeight() == d->GetPanelHeight()) {
                    d = candidate;
                    break;
                }
            }
        }
        ResetActivePictureDatas();
    }
    // Only data whose partition differs is updated; the display's panel partition is set last, and
    // only when a display exists.
    for (CPictureData* d : m_listPictDataActive) {
        if (d->GetPicturePartition() != partition)
            d->SetPicturePartition(partition);
    }
    if (m_pDisplay)
        m_pDisplay->SetPanelPartition(partition);
    return 0;
}

// Without the minimum setting, projectors whose ID already matches their picture data are skipped.
// With it, every qualifying projector is reapplied using its minimum-setting image size for the
// partition.
int CPictureController::UpdateMultiResolution(int partition)
{
    for (auto& [p, d] : m_mapAttachPicture) {
        if (!p || !d || !p->IsRequiredDynamicClientResolution())
            continue;
        const unsigned char id = ChangeMultiResolution(p);
        if (!m_bMinimumSetting && id == d->GetClientResolution())
            continue;
        int width;
        int height;
        if (m_bMinimumSetting) {
            width = p->GetMinimumSettingImageWidth(partition);
            height = p->GetMinimumSettingImageHeight(partition);
            // Partition 2 doubles only the width and partition 4 doubles both, so 640x400 at
            // partition 4 becomes 1280x800; any other partition keeps the size unscaled.
            if (partition == 2) {
                width *= 2;
            } else if (partition == 4) {
                width *= 2;
                height *= 2;
            }
        } else {
            width = ClientResolutionManager::getResolutionWidth(id);
            height = ClientResolutionManager::getResolutionHeight(id);
        }
        ApplyClientResolution(d, id, width, height, p);
    }
    return 0;
}

// Runs only with a single partition, and notifies only projectors that are Vask-connected and need
// dynamic resolution.
void CPictureController::NotifyUpdateCondition()
{
    if (m_nPicturePartition != 1)
        return;
    PJ_LOG(L"partition=%d.", m_nPicturePartition);
    for (auto& [p, d] : m_mapAttachPicture) {
        if (p && p->IsVaskConnected() && p->IsRequiredDynamicClientResolution()) {
            p->NotifyUpdateCondition();
            PJ_LOG(L"ProjectID=%d.", p->GetProjectorID());
        }
    }
}

// Active picture data is updated before the notification, so projectors are told only after the
// new settings are in place.
int CPictureController::UpdateDisplaySize(int width, int height, int bpp)
{
    for (CPictureData* d : m_listPictDataActive)
        d->UpdateDisplaySettings(width, height, bpp);
    NotifyUpdateCondition();
    return 0;
}

int CPictureController::UpdateDisplaySizeForWaiting(int width, int height, int bpp)
{
    for (CPictureData* d : m_listPictDataActive)
        d->UpdateDisplaySettingsForWaiting(width, height, bpp);
    NotifyUpdateCondition();
    return 0;
}

// Pause handling is identical to waiting; it delegates and returns its result.
int CPictureController::UpdateDisplaySizeForPause(int width, int height, int bpp)
{
    return UpdateDisplaySizeForWaiting(width, height, bpp);
}
