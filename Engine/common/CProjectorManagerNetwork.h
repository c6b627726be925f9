#pragma once
// The network layer of the projector manager: capability lists that group
// projectors for encoding, the minimum resolution, the connect-sequence
// servers (one per local interface address), the break-in answer to other
// computers' searches, command datagrams routed to their projector,
// client-resolution confirmation, reconnect steps and the pen-forwarding
// hooks over the manager's translater.
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "Engine/common/CProjectorManager.h"
#include "Engine/common/Forward_Coordinates_via_Network/CFCNTranslater.h"

class CapabilityList;
class CVaskProjectionServer;
class IProjectionServerManager;
struct _TRVENGINE_NMCALLBACK_COMMAND;

class LUMORA_EXPORT CProjectorManagerNetwork : public CProjectorManager {
public:
    static constexpr int kCommandPort = 3620;
    static constexpr int kClearWaitRounds = 50;
    static constexpr unsigned int kClearWaitMs = 100;
    static constexpr int kBreakIntoMaxProjectors = 8;
    static constexpr int kBreakIntoCommandId = 17;
    static constexpr int kSearchCommandId = 1;
    static constexpr uint32_t kBreakIntoMaxProjectorType = 4; // type values below this qualify
    static constexpr int kNoServer = -6;

    CProjectorManagerNetwork();
    ~CProjectorManagerNetwork() override;

    // Slots of the base this layer fills.
    int ClearProjectorList() override;
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST*, CDisplay*, wchar_t*, bool) override { return -1; }
    using CProjectorManager::ConnectProjector;
    int DisconnectProjector(int projectorId, bool flag) override;
    int NotifyMessage(int code, void* data, int size) override;
    int FCNLaunchModule(int, CProjector* projector, bool flag) override;
    int FCNEndModule(CProjector* projector) override;
    int FCNAnalysisCopyDataCommand(void* data) override;
    int FCNCheckLaunchModule(bool flag, CProjector* projector) override;
    int FCNStartTimerThread() override;
    int FCNStopTimerThread() override;
    bool StillRunning() override;
    int StartVaskServerList(_TRVENGINE_CONNECTPROJLIST* list) override;
    void StopVaskServerList() override;
    CapabilityList* GetConnectCapabilityList(int projectorId) override;

    // Slots this layer appends.
    virtual int PrepareConnectClientResolution(_TRVENGINE_CONNECTPROJLIST* list) { return list ? 0 : -1; }
    IFCNTranslater* GetFCNTranslater() override { return &m_cFCNTranslater; }

    int CreateCapabilityListMap(_TRVENGINE_CONNECTPROJLIST* list);
    void RemoveCapabilityListMap();
    void SetMinimumResolution(_TRVENGINE_CONNECTPROJLIST* list);
    int SendBreakIntoInfo(_TRVENGINE_NMCALLBACK_COMMAND* command);
    virtual int ConfirmClientResolutions();
    virtual int NextReconnectCmd();
    // The translater's status callback: the manager, a projector id, a code.
    static int _FCNCallbackMessage(void* manager, int projectorId, int code);

    // The capability lists made by the last grouping (owned).
    size_t GetCapabilityListCount() const { return m_vCapabilityLists.size(); }
    const std::list<CVaskProjectionServer*>& GetServerList() const { return m_listServers; }

    // The i-th entry of a connect list (entries follow the declared one).
    static _TRVENGINE_CONNECTPROJ_ENTRY* ConnectEntry(_TRVENGINE_CONNECTPROJLIST* list, uint32_t index);

protected:
    // The manager the servers report to: the generation manager, which
    // implements the server interface; null for this layer alone.
    virtual IProjectionServerManager* GetProjectionServerManager();
    // Makes a server for the application type; tests may replace it.
    virtual CVaskProjectionServer* CreateVaskProjectionServer(int applicationType);

    std::list<CVaskProjectionServer*> m_listServers;
    std::map<int, CapabilityList*> m_mapCapabilityLists;
    std::vector<std::unique_ptr<CapabilityList>> m_vCapabilityLists;
    CFCNTranslater m_cFCNTranslater;
};
