/*
 * Declares the engine's flat C entry points, one per engine operation. Engine_CreateIEngineInst is
 * the only one that takes no engine pointer; all the others take the IEngine* as their first
 * argument. The functions cover several areas: creating and deleting an instance, parameter
 * blocks, network adapters and wireless LAN, projector search, display capture, connecting and
 * disconnecting projectors, projection and user modes, the firewall, movie sending and projector
 * commands. Each returns an int status, except Engine_CreateIEngineInst, Engine_DeleteIEngineInst
 * and Engine_DisconnectWirelessLAN.
 */
#pragma once
// The engine as plain functions: each takes the engine (not checked) and
// calls the operation of the same name. Engine_ConnectProjectorEx is the
// extended-list form of ConnectProjector.
#include "Base/LumoraExport.h"
#include "Engine/common/IEngine.h"

extern "C" {
LUMORA_EXPORT IEngine* Engine_CreateIEngineInst();
LUMORA_EXPORT void Engine_DeleteIEngineInst(IEngine* engine);
LUMORA_EXPORT int Engine_Initialize(IEngine* engine, _ENGINE_INITINFO* info);
LUMORA_EXPORT int Engine_Destroy(IEngine* engine);
LUMORA_EXPORT int Engine_FreeAllocMemory(IEngine* engine, void* memory);
// The getter takes size by address so the callee can write a length back; the setter at the next
// line takes it by value.
LUMORA_EXPORT int Engine_GetParametersInfo(IEngine* engine, int id, void* block, int* size);
LUMORA_EXPORT int Engine_SetParametersInfo(IEngine* engine, int id, void* block, int size);
LUMORA_EXPORT int Engine_GetFindMode(IEngine* engine, int* findMode);
// The list comes back through a pointer-to-pointer: the callee stores the address of a list it
// creates, as the other Create...List entries do.
LUMORA_EXPORT int Engine_CreateNICList(IEngine* engine, _TRVENGINE_NICLIST** list);
LUMORA_EXPORT int Engine_EnableDisableNIC(IEngine* engine, int nicId, bool enable);
LUMORA_EXPORT int Engine_SetTRVNetworkEnv(IEngine* engine, int kind, int nicId);
LUMORA_EXPORT int Engine_CreateSSIDList(IEngine* engine, _TRVENGINE_SSIDLIST** list);
LUMORA_EXPORT int Engine_CheckWLANPower(IEngine* engine, int nicId, int kind, int* flags);
LUMORA_EXPORT int Engine_SetWLANPower(IEngine* engine, int a, int b, int c);
LUMORA_EXPORT int Engine_GetCurrentSSID(IEngine* engine, wchar_t* ssid);
LUMORA_EXPORT int Engine_SetSSID(IEngine* engine, wchar_t* ssid);
// Returns void, so a caller gets no status from this call.
LUMORA_EXPORT void Engine_DisconnectWirelessLAN(IEngine* engine);
LUMORA_EXPORT int Engine_IsRegisterNetworkSetting(IEngine* engine, _TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info);
LUMORA_EXPORT int Engine_DeleteNetworkSetting(IEngine* engine, _TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info);
LUMORA_EXPORT int Engine_EndSearchProjector(IEngine* engine);
LUMORA_EXPORT int Engine_AddSearchProjector(IEngine* engine, _TRVENGINE_SEARCHPRJ_INFO* info);
LUMORA_EXPORT int Engine_DeleteSearchProjector(IEngine* engine, _TRVENGINE_SEARCHPRJ_INFO* info);
LUMORA_EXPORT int Engine_DeleteProjectorInfo(IEngine* engine, int id);
LUMORA_EXPORT int Engine_CreateSearchProjectorList(IEngine* engine, _TRVENGINE_SEARCHPRJ_RETINFOLIST** list);
LUMORA_EXPORT int Engine_AnalysisSearchInfo(IEngine* engine, _TRVENGINE_SEARCHPRJ_INFO* info);
LUMORA_EXPORT int Engine_RequestDisplayKeyword(IEngine* engine, int id);
LUMORA_EXPORT int Engine_CreateDisplayInfoList(IEngine* engine, _ENGINE_DISPLAYINFOLIST** list);
// One call returns four results through pointers: the picture through void**, its dimensions in
// tagSIZE, and its stride and depth through int*.
LUMORA_EXPORT int Engine_CreateDisplayImage(IEngine* engine, int displayId, void** image, tagSIZE* size, int* stride, int* depth);
LUMORA_EXPORT int Engine_ConnectProjector(IEngine* engine, _TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName);
// The EX record, declared in EngineRecords.h, holds a connect list and an external buffer
// description, and either pointer may be null.
LUMORA_EXPORT int Engine_ConnectProjectorEx(IEngine* engine, _TRVENGINE_CONNECTPROJLIST_EX* list, wchar_t* userName);
// Takes the same list type as Engine_ConnectProjector, plus an int flag.
LUMORA_EXPORT int Engine_DisConnectProjector(IEngine* engine, _TRVENGINE_CONNECTPROJLIST* list, int flag);
LUMORA_EXPORT int Engine_UpdateExternalBufferInfo(IEngine* engine, _TRVENGINE_EXTERNAL_BUFFERINFO* info);
LUMORA_EXPORT int Engine_GetSendImageBufferSize(IEngine* engine, _TRVENGINE_CONNECTPROJ_IDLIST* ids, int* a, int* b);
LUMORA_EXPORT int Engine_SetProjectionMode(IEngine* engine, int projectorId, int mode);
LUMORA_EXPORT int Engine_GetProjectionMode(IEngine* engine, int projectorId, int* mode);
LUMORA_EXPORT int Engine_IsWebRTCMode(IEngine* engine, int projectorId, bool* webRTC);
LUMORA_EXPORT int Engine_GetWebRTCEncodeMethod(IEngine* engine, int projectorId, int* method);
LUMORA_EXPORT int Engine_SetUserMode(IEngine* engine, int userMode, wchar_t* password);
// The other user is named by an unsigned id rather than by a connect list.
LUMORA_EXPORT int Engine_SetProjectionModeOtherUser(IEngine* engine, unsigned int userId, int value1, int value2);
LUMORA_EXPORT int Engine_DisConnectProjectorOtherUser(IEngine* engine, unsigned int userId, _TRVENGINE_CONNECTPROJLIST* list);
LUMORA_EXPORT int Engine_SetSendRequestThumbnailInformation(IEngine* engine, _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* data);
LUMORA_EXPORT int Engine_SetSendRequestDeliveryInformation(IEngine* engine, _TRVENGINE_CONTROL_DELIVERY* data);
LUMORA_EXPORT int Engine_SetRequestClientScreenLokStatus(IEngine* engine, unsigned int status);
LUMORA_EXPORT int Engine_GetRequestClientScreenLokStatus(IEngine* engine, unsigned int* status);
LUMORA_EXPORT int Engine_FWEngineInitialize(IEngine* engine, int a, int b, wchar_t* c, wchar_t* d, wchar_t* e);
LUMORA_EXPORT int Engine_SetFirewall(IEngine* engine, bool on);
LUMORA_EXPORT int Engine_IsFirewall(IEngine* engine, int* state, bool* on);
LUMORA_EXPORT int Engine_RecovaryFirewall(IEngine* engine, bool on);
// The callback and its context are passed together; context is an opaque pointer handed back to
// the callback.
LUMORA_EXPORT int Engine_StartMovieSending(IEngine* engine, int projectorId, MovieSendingStatusCallback callback, void* context);
LUMORA_EXPORT int Engine_EndMovieSending(IEngine* engine);
LUMORA_EXPORT int Engine_OpenMovieSendingFile(IEngine* engine, wchar_t* path, bool flag);
LUMORA_EXPORT int Engine_CloseMovieSendingFile(IEngine* engine);
// Position is a 64-bit unsigned value, separate from the operation code.
LUMORA_EXPORT int Engine_SetMovieSendingControl(IEngine* engine, int operation, unsigned long long position);
LUMORA_EXPORT int Engine_IsSupportedMovieSendingFile(IEngine* engine, wchar_t* path);
LUMORA_EXPORT int Engine_GetMediaFormatInfo(IEngine* engine, wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info);
LUMORA_EXPORT int Engine_SendXCMQRCommand(IEngine* engine, int projectorId, int command);
LUMORA_EXPORT int Engine_SendProjectorCommand(IEngine* engine, int projectorId, int command, void* data, int size);
// The address is a wide string but the command is a narrow char string.
LUMORA_EXPORT int Engine_SendXCMQRWithIp(IEngine* engine, wchar_t* address, char* command);
// This is the last C-linkage declaration. Engine_StartSearchProjector below keeps C++ linkage, so
// its exported name is mangled.
LUMORA_EXPORT int Engine_SetMartenDongleStatus(IEngine* engine, int status);
}

// C++ linkage, and the flag comes before the mode.
LUMORA_EXPORT int Engine_StartSearchProjector(IEngine* engine, bool onlyManual, int mode,
                                             TRVEngineSearchCallback callback, void* user);
