#pragma once
// Ties captured displays to projectors: one picture controller per display
// that feeds at least one projector, keyed by the display's own id; attaches
// each projector of a connect list to its display's controller, prepares,
// starts, pauses and stops those controllers and forwards settings to them.
// Used on the projection controller's thread; capture threads reach it only
// through CallbackMessage. StillRunning is also asked from the threads that
// report the end of a session, so the controllers enter and leave the map
// under a lock and are deleted only once out of it.
#include <list>
#include <map>
#include <mutex>

#include "Base/LumoraExport.h"

class CDisplay;
class CDisplayManager;
class CExternalProcess;
class CPerformanceInfo;
class CPictureController;
class CProjectionController;
class CProjectorManager;
struct _THUMBNAIL_TRANSFER_INFO;
struct _TRVENGINE_CONNECTPROJLIST;

class LUMORA_EXPORT CAttachManager {
public:
    CAttachManager() = default;
    virtual ~CAttachManager();
    CAttachManager(const CAttachManager&) = delete;
    CAttachManager& operator=(const CAttachManager&) = delete;

    virtual bool StillRunning();
    virtual int CallbackMessage(int code, void* data, int size);

    void Initialize(CProjectionController* controller, CDisplayManager* displays, CProjectorManager* projectors,
                    int applicationType);
    void SetApplicationType(int type) { m_nApplicationType = type; }
    void SetProjectorManager(CProjectorManager* manager) { m_pProjectorManager = manager; }

    int CreatePictureController(int projectorId, int displayId);
    int CreatePictureController(_TRVENGINE_CONNECTPROJLIST* list, int displayId);
    CPictureController* GetPictureController(int displayId);
    CDisplay* GetAttachedDisplay(int projectorId);
    int RemovePictureController(int displayId);
    void RemovePictureControllerList();
    void Clear();

    int PrepareProjection();
    int PrepareProjection(int displayId);
    void ResetPrepareProjection();
    int StartProjection(int displayId);
    int StopProjection(int displayId);
    int PauseProjection(int displayId);
    int DisconnectAttachProjector(int projectorId);

    int SetPerformanceInfo(CPerformanceInfo* info);
    int SetExternalProecess(std::list<CExternalProcess*>* processes);
    int SetTransferThumbnailInfo(_THUMBNAIL_TRANSFER_INFO* info);
    int SetPictureParametersInfo(int id, void* data, int size) { return 0; }

    int GetApplicationType() const { return m_nApplicationType; }
    const std::map<int, CPictureController*>& GetPictureControllers() const { return m_mapPictureController; }

private:
    CPictureController* GetPIctureControllerByUseTRV10MasterPrj();
    // Takes every controller out of the map; the caller deletes them.
    std::map<int, CPictureController*> TakePictureControllers();

    // Guards the map's membership; the controller's own thread reads it
    // without the lock, as it is the only one that changes it.
    std::mutex m_mapMutex;
    std::map<int, CPictureController*> m_mapPictureController;
    CProjectionController* m_pController = nullptr;
    CDisplayManager* m_pDisplayManager = nullptr;
    CProjectorManager* m_pProjectorManager = nullptr;
    CPerformanceInfo* m_pPerformanceInfo = nullptr;
    int m_nApplicationType = 3;
};
