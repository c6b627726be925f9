#pragma once
// The engine's entry point to networks and projector search. The engine
// creates one network manager, initialises it from its init record and then
// drives it through these operations; the connect-sequence servers of the
// link sessions call CheckConnectSSID and SetConnectSSID to join a
// projector's access point before they connect.
//
// The slot order of the operations is part of the engine's contract: keep it.
#include "Engine/common/IModuleInterface.h"

class CMartenDongle;
struct dongle_ctrl_command_dongle_info;
struct _CProjectorInfo;
struct _TRVENGINE_PRJSEARCH_INITINFO;
struct _TRVENGINE_NICLIST;
struct _TRVENGINE_SSIDLIST;
struct _TRVENGINE_PASSPHRASE_INFO;
struct _TRVENGINE_SEARCHPRJ_INFO;
struct _TRVENGINE_SEARCHPRJ_RETINFOLIST;
struct _TRV_ENGINE_CHK_NETWORK_SETTING_INFO;
struct _TRV_ENGINE_DEL_NETWORK_SETTING_INFO;
struct _TRVENGINE_CONNECTPROJ_IDLIST;
struct _TRVENGINE_SEARCH_USB_KEY_INFO;

// The search callback given with every search: event, data, user pointer.
typedef int (*TRVEngineSearchCallback)(int event, void* data, void* user);

class INetworkManager : public IModuleInterface {
public:
    ~INetworkManager() override = default;

    virtual int Destroy() = 0;
    virtual int Initialization(_TRVENGINE_PRJSEARCH_INITINFO* info) = 0;
    virtual int GetFindMode(int* findMode) = 0;
    virtual int FreeTRVEngineAllocMemory(void* memory) = 0;
    virtual int CreateNICList(_TRVENGINE_NICLIST** list) = 0;
    virtual int EnableDisableNIC(int nicId, bool enable) = 0;
    virtual int CheckWLANPower(int a, int b, int* status) = 0;
    virtual int SetWLANPower(int a, int b, int c) = 0;
    virtual int SetTRVNetworkEnv(int env, int nicId) = 0;
    virtual int CreateSSIDList(_TRVENGINE_SSIDLIST** list) = 0;
    virtual int GetCurrentSSID(wchar_t* ssid) = 0;
    virtual int SetSSID(wchar_t* ssid) = 0;
    virtual void DisconnectWirelessLAN() = 0;
    virtual int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info) = 0;
    virtual int StartSearchProjector(int searchMode, bool wiredOnly, TRVEngineSearchCallback callback,
                                     void* user) = 0;
    virtual int EndSearchProjector() = 0;
    virtual int AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) = 0;
    virtual int DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) = 0;
    virtual int DeleteProjectorInfo(int id) = 0;
    virtual int CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST** list) = 0;
    virtual int SetConnectFlg(int id, bool flag, _CProjectorInfo* info, int value) = 0;
    virtual int ResetConnectFlg(int id) = 0;
    virtual int IsAllowConnect(int id) = 0;
    virtual int AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO* info) = 0;
    // 0 on success with *joined set when the computer already is on the
    // projector's network with a valid address.
    virtual int CheckConnectSSID(bool* joined, bool flag) = 0;
    // Joins the projector's network; 0 on success.
    virtual int SetConnectSSID(bool reconnect, wchar_t* passPhrase, bool keep) = 0;
    virtual int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info) = 0;
    virtual int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) = 0;
    virtual int SetNetworkParametersInfo(int kind, void* data, int size) = 0;
    virtual int GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* ids, int* a, int* b) = 0;
    virtual void SetSearchBroadcastPacket(int value) = 0;
    virtual int AnalysisUsbKey(char drive, wchar_t* a, wchar_t* b, wchar_t* c,
                               _TRVENGINE_SEARCH_USB_KEY_INFO** info) = 0;
    virtual int RequestDisplayKeyword(int id) = 0;
    virtual void SetMartenDongle(CMartenDongle* dongle) {}
    virtual int CallbackMartenNwInfoCore(int command, void* data, int size,
                                         dongle_ctrl_command_dongle_info* info) = 0;
    virtual int SetUsbKeyModeEasy(bool easy) { return 0; }

    // The dongle link's network-information callback: forwards every event
    // unchanged to the network manager given as context.
    static int CallbackMartenNwInfo(void* context, int command, void* data, int size,
                                    dongle_ctrl_command_dongle_info* info);
};
