/*
 * Declares the engine facade as an abstract class of pure virtual operations. Of those operations,
 * only IsAllowEnableIndirectDisplayAdapter has a body. Many operation names match those of
 * INetworkManager and IProjectionController, whose headers it includes along with the engine
 * record types. Callers reach every operation through the virtual table, so the declaration order
 * fixes each slot: inserting or reordering a member shifts the slots of all later ones and breaks
 * a client built against the earlier layout.
 */
#pragma once
// The engine as its clients see it: one table of operations over the network
// manager and the projection controller. Results are 0 or a negative code.
#include <cstdint>

#include "Engine/common/EngineRecords.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/IProjectionController.h"

class IEngine {
public:
    // Virtual, so deleting an engine through this type runs the implementation's destructor;
    // Destroy is a separate operation with its own result code.
    virtual ~IEngine() = default;

    // Virtual operations in their slot order.
    virtual int Destroy() = 0;
    virtual int Initialize(_ENGINE_INITINFO* info) = 0;
    virtual int FreeAllocMemory(void* memory) = 0;
    // The size is taken by pointer, unlike SetParametersInfo's, so the implementation can write a
    // length back to the caller.
    virtual int GetParametersInfo(int id, void* block, int* size) = 0;
    virtual int SetParametersInfo(int id, void* block, int size) = 0;
    virtual int GetFindMode(int* findMode) = 0;
    // Like the other Create operations, this hands its result out through the pointer to pointer
    // it is given, so the caller passes the address of its own pointer.
    virtual int CreateNICList(_TRVENGINE_NICLIST** list) = 0;
    virtual int EnableDisableNIC(int nicId, bool enable) = 0;
    virtual int SetTRVNetworkEnv(int kind, int nicId) = 0;
    virtual int CreateSSIDList(_TRVENGINE_SSIDLIST** list) = 0;
    virtual int CheckWLANPower(int nicId, int kind, int* flags) = 0;
    virtual int SetWLANPower(int a, int b, int c) = 0;
    virtual int GetCurrentSSID(wchar_t* ssid) = 0;
    virtual int SetSSID(wchar_t* ssid) = 0;
    virtual void DisconnectWirelessLAN() = 0;
    virtual int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info) = 0;
    // The callback and user pointer are given together; TRVEngineSearchCallback, declared with
    // INetworkManager, receives an event, its data and a user pointer.
    virtual int StartSearchProjector(int mode, bool onlyManual, TRVEngineSearchCallback callback, void* user) = 0;
    virtual int EndSearchProjector() = 0;
    virtual int AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) = 0;
    virtual int DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) = 0;
    virtual int DeleteProjectorInfo(int id) = 0;
    virtual int CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST** list) = 0;
    virtual int AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO* info) = 0;
    virtual int CreateDisplayInfoList(_ENGINE_DISPLAYINFOLIST** list) = 0;
    // The image comes back through image, with its size, stride and depth through the other output
    // pointers.
    virtual int CreateDisplayImage(int displayId, void** image, tagSIZE* size, int* stride, int* depth) = 0;
    virtual int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info) = 0;
    virtual int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) = 0;
    virtual int RequestDisplayKeyword(int id) = 0;
    virtual int ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName) = 0;
    virtual int DisConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, int flag) = 0;
    virtual int SetProjectionMode(int projectorId, int mode) = 0;
    virtual int GetProjectionMode(int projectorId, int* mode) = 0;
    virtual int IsWebRTCMode(int projectorId, bool* webRTC) = 0;
    virtual int GetWebRTCEncodeMethod(int projectorId, int* method) = 0;
    virtual int SetUserMode(int userMode, wchar_t* moderatorPassword) = 0;
    virtual int SetProjectionModeOtherUser(unsigned int userId, int value1, int value2) = 0;
    virtual int DisConnectProjectorOtherUser(unsigned int userId, _TRVENGINE_CONNECTPROJLIST* list) = 0;
    virtual int SetSendRequestThumbnailInformation(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* data) = 0;
    virtual int SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY* data) = 0;
    virtual int SetRequestClientScreenLokStatus(unsigned int status) = 0;
    virtual int GetRequestClientScreenLokStatus(unsigned int* status) = 0;
    virtual int FWEngineInitialize(int a, int b, wchar_t* c, wchar_t* d, wchar_t* e) = 0;
    virtual int SetFirewall(bool on) = 0;
    virtual int IsFirewall(int* state, bool* on) = 0;
    virtual int RecovaryFirewall(bool on) = 0;
    virtual int GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* ids, int* a, int* b) = 0;
    virtual int StartMovieSending(int projectorId, MovieSendingStatusCallback callback, void* context) = 0;
    virtual int EndMovieSending() = 0;
    virtual int OpenMovieSendingFile(wchar_t* path, bool flag) = 0;
    virtual int CloseMovieSendingFile() = 0;
    virtual int SetMovieSendingControl(int operation, unsigned long long position) = 0;
    virtual int IsSupportedMovieSendingFile(wchar_t* path) = 0;
    virtual int GetMediaFormatInfo(wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info) = 0;
    virtual int SendXCMQRCommand(int projectorId, int command) = 0;
    virtual int SendProjectorCommand(int projectorId, int command, void* data, int size) = 0;
    // Names the projector by an address text and takes the command as a narrow string, unlike
    // SendXCMQRCommand, which takes a projector id and an integer command.
    virtual int SendXCMQRWithIp(wchar_t* address, char* command) = 0;
    // Second ConnectProjector, overloaded on the extended connect list; as a separate virtual it
    // has a slot of its own, so moving it shifts the table like any other member.
    virtual int ConnectProjector(_TRVENGINE_CONNECTPROJLIST_EX* list, wchar_t* userName) = 0;
    virtual int UpdateExternalBufferInfo(_TRVENGINE_EXTERNAL_BUFFERINFO* info) = 0;
    virtual int SetMartenDongleStatus(int status) = 0;
    // An implementation that does not override this answers false.
    virtual bool IsAllowEnableIndirectDisplayAdapter() { return false; }
};
