/*
 * Exposes the engine to callers through C-linkage functions. Each one forwards its arguments
 * unchanged to the same-named IEngine method and returns its result. Engine_CreateIEngineInst
 * makes a CEngine on the heap, and Engine_DeleteIEngineInst deletes it. Every other function
 * dereferences the engine pointer with no check, so the caller must pass one obtained from
 * creation and not yet deleted. The engine defines what the returned int codes mean; nothing here
 * interprets them.
 */
#include "Engine/common/EngineExports.h"

#include "Engine/common/CEngine.h"

extern "C" {
// The caller owns the returned engine and ends its life through Engine_DeleteIEngineInst.
IEngine* Engine_CreateIEngineInst() { return new CEngine(); }

// Deleting a null pointer does nothing, by the language rule.
void Engine_DeleteIEngineInst(IEngine* engine) { delete engine; }

int Engine_Initialize(IEngine* engine, _ENGINE_INITINFO* info)
{
    return engine->Initialize(info);
}

int Engine_Destroy(IEngine* engine)
{
    return engine->Destroy();
}

int Engine_FreeAllocMemory(IEngine* engine, void* memory)
{
    return engine->FreeAllocMemory(memory);
}

// The size goes in by pointer, so the engine can read and write it.
int Engine_GetParametersInfo(IEngine* engine, int id, void* block, int* size)
{
    return engine->GetParametersInfo(id, block, size);
}

// The size goes in by value.
int Engine_SetParametersInfo(IEngine* engine, int id, void* block, int size)
{
    return engine->SetParametersInfo(id, block, size);
}

int Engine_GetFindMode(IEngine* engine, int* findMode)
{
    return engine->GetFindMode(findMode);
}

// The function receives the address of the caller's pointer, so the engine can set it.
int Engine_CreateNICList(IEngine* engine, _TRVENGINE_NICLIST** list)
{
    return engine->CreateNICList(list);
}

int Engine_EnableDisableNIC(IEngine* engine, int nicId, bool enable)
{
    return engine->EnableDisableNIC(nicId, enable);
}

int Engine_SetTRVNetworkEnv(IEngine* engine, int kind, int nicId)
{
    return engine->SetTRVNetworkEnv(kind, nicId);
}

int Engine_CreateSSIDList(IEngine* engine, _TRVENGINE_SSIDLIST** list)
{
    return engine->CreateSSIDList(list);
}

int Engine_CheckWLANPower(IEngine* engine, int nicId, int kind, int* flags)
{
    return engine->CheckWLANPower(nicId, kind, flags);
}

int Engine_SetWLANPower(IEngine* engine, int a, int b, int c)
{
    return engine->SetWLANPower(a, b, c);
}

int Engine_GetCurrentSSID(IEngine* engine, wchar_t* ssid)
{
    return engine->GetCurrentSSID(ssid);
}

int Engine_SetSSID(IEngine* engine, wchar_t* ssid)
{
    return engine->SetSSID(ssid);
}

void Engine_DisconnectWirelessLAN(IEngine* engine)
{
    engine->DisconnectWirelessLAN();
}

int Engine_IsRegisterNetworkSetting(IEngine* engine, _TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info)
{
    return engine->IsRegisterNetworkSetting(info);
}

int Engine_DeleteNetworkSetting(IEngine* engine, _TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info)
{
    return engine->DeleteNetworkSetting(info);
}

int Engine_EndSearchProjector(IEngine* engine)
{
    return engine->EndSearchProjector();
}

int Engine_AddSearchProjector(IEngine* engine, _TRVENGINE_SEARCHPRJ_INFO* info)
{
    return engine->AddSearchProjector(info);
}

int Engine_DeleteSearchProjector(IEngine* engine, _TRVENGINE_SEARCHPRJ_INFO* info)
{
    return engine->DeleteSearchProjector(info);
}

int Engine_DeleteProjectorInfo(IEngine* engine, int id)
{
    return engine->DeleteProjectorInfo(id);
}

int Engine_CreateSearchProjectorList(IEngine* engine, _TRVENGINE_SEARCHPRJ_RETINFOLIST** list)
{
    return engine->CreateSearchProjectorList(list);
}

int Engine_AnalysisSearchInfo(IEngine* engine, _TRVENGINE_SEARCHPRJ_INFO* info)
{
    return engine->AnalysisSearchInfo(info);
}

int Engine_RequestDisplayKeyword(IEngine* engine, int id)
{
    return engine->RequestDisplayKeyword(id);
}

int Engine_CreateDisplayInfoList(IEngine* engine, _ENGINE_DISPLAYINFOLIST** list)
{
    return engine->CreateDisplayInfoList(list);
}

// The image pointer, size, stride and depth are all out parameters filled by the engine.
int Engine_CreateDisplayImage(IEngine* engine, int displayId, void** image, tagSIZE* size, int* stride, int* depth)
{
    return engine->CreateDisplayImage(displayId, image, size, stride, depth);
}

int Engine_ConnectProjector(IEngine* engine, _TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName)
{
    return engine->ConnectProjector(list, userName);
}

// The extended list type selects the matching ConnectProjector overload on the engine.
int Engine_ConnectProjectorEx(IEngine* engine, _TRVENGINE_CONNECTPROJLIST_EX* list, wchar_t* userName)
{
    return engine->ConnectProjector(list, userName);
}

int Engine_DisConnectProjector(IEngine* engine, _TRVENGINE_CONNECTPROJLIST* list, int flag)
{
    return engine->DisConnectProjector(list, flag);
}

int Engine_UpdateExternalBufferInfo(IEngine* engine, _TRVENGINE_EXTERNAL_BUFFERINFO* info)
{
    return engine->UpdateExternalBufferInfo(info);
}

int Engine_GetSendImageBufferSize(IEngine* engine, _TRVENGINE_CONNECTPROJ_IDLIST* ids, int* a, int* b)
{
    return engine->GetSendImageBufferSize(ids, a, b);
}

int Engine_SetProjectionMode(IEngine* engine, int projectorId, int mode)
{
    return engine->SetProjectionMode(projectorId, mode);
}

int Engine_GetProjectionMode(IEngine* engine, int projectorId, int* mode)
{
    return engine->GetProjectionMode(projectorId, mode);
}

int Engine_IsWebRTCMode(IEngine* engine, int projectorId, bool* webRTC)
{
    return engine->IsWebRTCMode(projectorId, webRTC);
}

int Engine_GetWebRTCEncodeMethod(IEngine* engine, int projectorId, int* method)
{
    return engine->GetWebRTCEncodeMethod(projectorId, method);
}

int Engine_SetUserMode(IEngine* engine, int userMode, wchar_t* password)
{
    return engine->SetUserMode(userMode, password);
}

int Engine_SetProjectionModeOtherUser(IEngine* engine, unsigned int userId, int value1, int value2)
{
    return engine->SetProjectionModeOtherUser(userId, value1, value2);
}

int Engine_DisConnectProjectorOtherUser(IEngine* engine, unsigned int userId, _TRVENGINE_CONNECTPROJLIST* list)
{
    return engine->DisConnectProjectorOtherUser(userId, list);
}

int Engine_SetSendRequestThumbnailInformation(IEngine* engine, _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* data)
{
    return engine->SetSendRequestThumbnailInformation(data);
}

int Engine_SetSendRequestDeliveryInformation(IEngine* engine, _TRVENGINE_CONTROL_DELIVERY* data)
{
    return engine->SetSendRequestDeliveryInformation(data);
}

int Engine_SetRequestClientScreenLokStatus(IEngine* engine, unsigned int status)
{
    return engine->SetRequestClientScreenLokStatus(status);
}

int Engine_GetRequestClientScreenLokStatus(IEngine* engine, unsigned int* status)
{
    return engine->GetRequestClientScreenLokStatus(status);
}

int Engine_FWEngineInitialize(IEngine* engine, int a, int b, wchar_t* c, wchar_t* d, wchar_t* e)
{
    return engine->FWEngineInitialize(a, b, c, d, e);
}

int Engine_SetFirewall(IEngine* engine, bool on)
{
    return engine->SetFirewall(on);
}

int Engine_IsFirewall(IEngine* engine, int* state, bool* on)
{
    return engine->IsFirewall(state, on);
}

int Engine_RecovaryFirewall(IEngine* engine, bool on)
{
    return engine->RecovaryFirewall(on);
}

// The callback and its context pass through untouched. The engine alone decides when the callback
// is called.
int Engine_StartMovieSending(IEngine* engine, int projectorId, MovieSendingStatusCallback callback, void* context)
{
    return engine->StartMovieSending(projectorId, callback, context);
}

int Engine_EndMovieSending(IEngine* engine)
{
    return engine->EndMovieSending();
}

int Engine_OpenMovieSendingFile(IEngine* engine, wchar_t* path, bool flag)
{
    return engine->OpenMovieSendingFile(path, flag);
}

int Engine_CloseMovieSendingFile(IEngine* engine)
{
    return engine->CloseMovieSendingFile();
}

// The position stays 64-bit all the way to the engine.
int Engine_SetMovieSendingControl(IEngine* engine, int operation, unsigned long long position)
{
    return engine->SetMovieSendingControl(operation, position);
}

int Engine_IsSupportedMovieSendingFile(IEngine* engine, wchar_t* path)
{
    return engine->IsSupportedMovieSendingFile(path);
}

int Engine_GetMediaFormatInfo(IEngine* engine, wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info)
{
    return engine->GetMediaFormatInfo(path, info);
}

int Engine_SendXCMQRCommand(IEngine* engine, int projectorId, int command)
{
    return engine->SendXCMQRCommand(projectorId, command);
}

// The data pointer and its byte count are forwarded as given.
int Engine_SendProjectorCommand(IEngine* engine, int projectorId, int command, void* data, int size)
{
    return engine->SendProjectorCommand(projectorId, command, data, size);
}

// The address is wide text, while the command is narrow text.
int Engine_SendXCMQRWithIp(IEngine* engine, wchar_t* address, char* command)
{
    return engine->SendXCMQRWithIp(address, command);
}

int Engine_SetMartenDongleStatus(IEngine* engine, int status)
{
    return engine->SetMartenDongleStatus(status);
}

}

// Declared outside the extern "C" block, so this function has C++ linkage. Its first two arguments
// are passed to the engine in the opposite order: mode, then onlyManual.
int Engine_StartSearchProjector(IEngine* engine, bool onlyManual, int mode, TRVEngineSearchCallback callback,
                                void* user)
{
    return engine->StartSearchProjector(mode, onlyManual, callback, user);
}
