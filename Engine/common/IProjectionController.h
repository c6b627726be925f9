/*
 * Declares the projection controller as an abstract class derived from IModuleInterface, so the
 * engine can also hold and delete it through that base. Its operations cover display capture, the
 * projector list, connecting, projection and user modes, movie sending, projector commands and
 * external images. ResetProjectorManager ties it to an INetworkManager. Of its operations, only
 * GetMartenDongle and IsAllowEnableIndirectDisplayAdapter have default bodies; the rest must be
 * implemented.
 */
#pragma once
// The projection side as the engine drives it: one controller per engine,
// created and held through this interface. Operations are called from the
// engine's thread, one at a time. Results are 0 or a negative code.
#include <cstdint>

#include "Engine/common/IModuleInterface.h"
#include "Engine/common/ProjectionControlRecords.h"

// Declared only, so the header can name these types by pointer without including their
// definitions; a member taking one by value would need the full type.
class CMartenDongle;
class INetworkManager;
struct tagSIZE;
struct _TRVENGINE_CONTROL_DELIVERY;
struct _TRVENGINE_FORMAT_MEDIAINFO;
struct _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA;

class IProjectionController : public IModuleInterface {
public:
    ~IProjectionController() override = default;

    // Virtual operations in their slot order.
    virtual int Destroy() = 0;
    virtual int Initialize(_TRVENGINE_PRJCTRL_INITINFO* info) = 0;
    virtual int FreeAllocMemory(void* memory) = 0;
    virtual int CreateDisplayInfoList(_ENGINE_DISPLAYINFOLIST** out) = 0;
    virtual int CreateDisplayImage(int displayId, void** image, tagSIZE* size, int* stride, int* depth) = 0;
    // The record arrives untyped, so the compiler cannot check that a _CProjectorInfo is passed;
    // the implementation has to treat the pointer as one.
    virtual int AddProjector(void* projectorInfo) = 0; // a _CProjectorInfo
    virtual int RemoveProjector(int projectorId) = 0;
    virtual int ClearProjectorList() = 0;
    virtual int NotifyMessage(int event, void* data, int size) = 0;
    virtual int ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName) = 0;
    virtual int DisconnectProjector(_TRVENGINE_CONNECTPROJLIST* list, int flag) = 0;
    virtual int SetProjectionParametersInfo(int paramId, void* record, int size) = 0;
    // Takes the size by pointer, unlike the setter above, so a length can be written back.
    virtual int GetProjectionParametersInfo(int paramId, void* record, int* size) = 0;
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
    virtual int StartMovieSending(int projectorId, MovieSendingStatusCallback callback, void* context) = 0;
    virtual int EndMovieSending() = 0;
    virtual int OpenMovieSendingFile(wchar_t* path, bool flag) = 0;
    virtual int CloseMovieSendingFile() = 0;
    virtual int SetMovieSendingControl(int operation, unsigned long long position) = 0;
    virtual int IsSupportedMovieSendingFile(wchar_t* path) = 0;
    virtual int GetMediaFormatInfo(wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info) = 0;
    virtual int SendXCMQRCommand(int projectorId, int command) = 0;
    virtual int SendProjectorCommand(int projectorId, int command, void* data, int size) = 0;
    virtual int SendProjectorU2UCommandNWStandbyON(int projectorId) = 0;
    virtual int SendProjectorU2UCommandKeyEmulation(int projectorId, char const* key) = 0;
    virtual int SetExternalImage(_TRVENGINE_EXTERNAL_BUFFERINFO* info) = 0;
    virtual int RefreshExternalImage(_TRVENGINE_EXTERNAL_BUFFERINFO* info) = 0;
    // Returns nothing, so a caller cannot learn from it whether the reset worked.
    virtual void ResetProjectorManager(int applicationType, INetworkManager* networkManager) = 0;
    // Defaults to null, so callers of an implementation that does not override this must handle a
    // null result.
    virtual CMartenDongle* GetMartenDongle() { return nullptr; }
    virtual int SetMartenDongleStatus(int status) = 0;
    virtual bool IsAllowEnableIndirectDisplayAdapter() { return false; }
};
