/*
 * Implements the multi-user projector on the shared network session layer. Most accessors forward
 * to small state holders (layout answer, moderator password, key exchange) or to
 * CProjectorTRV10ShareCipher. Every key-exchange and share-encryption call takes the
 * encrypt-share-information lock, because the encoders they reach are read through *Locked
 * accessors and the session encoder is deleted under that lock. A failed send can start a
 * reconnect wait: RefusePictureSend then holds pictures back, and NextReconnectCmd ends the wait
 * after kReconnectWaitMs, reporting the failure only if VerifyPconError still agrees. Audio
 * permission adds own-user, play-mode and partition conditions to the base checks.
 */
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/LogSite.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CEncoder.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CProjectorTRV10ShareCipher.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/VaskProjectionNotice.h"

CProjectorTRV10::~CProjectorTRV10()
{
    // The send thread calls SendPictureData: it ends before this layer goes.
    StopSendThread();
    // The session encoder goes before the network layer's destructor runs.
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    // Deleting under the lock means any encrypt, decrypt or key-exchange call already holding it
    // finishes first; the pointer is nulled while the lock is still held.
    delete m_pSessionEncoder;
    m_pSessionEncoder = nullptr;
}

CProjectorManagerTRV10* CProjectorTRV10::GetProjectorManagerTRV10()
{
    // dynamic_cast yields null for a manager of another generation; every caller in this file
    // checks for that.
    return dynamic_cast<CProjectorManagerTRV10*>(GetProjectorManager());
}

CVaskProjectionClientTRV10* CProjectorTRV10::GetVaskProjectionClientTRV10()
{
    return dynamic_cast<CVaskProjectionClientTRV10*>(GetVaskProjectionClient());
}

// ------------------------------------------------------------ master, layout, password

void CProjectorTRV10::SetTRV10MasterPrj(bool master) { m_bTRV10MasterPrj = master; }

bool CProjectorTRV10::GetTRV10MasterPrj() { return m_bTRV10MasterPrj.load(); }

void CProjectorTRV10::SetLayoutSeqInfo(unsigned int sequence, bool accept, int category, int cause, int updateUser)
{
    ControllerLog(L"%ls. %ld. Projector:%d, unSequenceNo:%d, bAccept:%d, nCategory:%d, nCause:%d, nUpdateUserFlg:%d",
        LOG_AT(L"CProjectorTRV10::SetLayoutSeqInfo"), GetProjectorID(), static_cast<int>(sequence), accept ? 1 : 0, category,
        cause, updateUser);
    // Set's result only decides the second log line, which records a rejected answer being turned
    // into an accepted one; the stored answer is read back through GetLayoutSeqInfo.
    if (m_cLayoutSeqInfo.Set(sequence, accept, category, cause, updateUser))
        ControllerLog(L"%ls. %ld. Reject(nCategory:%d, nCause:%d) >> Accept",
                      LOG_AT(L"CProjectorTRV10::SetLayoutSeqInfo"), category,
            cause);
}

int CProjectorTRV10::GetLayoutSeqInfo(_RECV_UPDATE_LAYOUT_INFO* out) { return m_cLayoutSeqInfo.Get(out); }

int CProjectorTRV10::GetRWDVersion()
{
    // Missing projector info counts as version 0.
    const uint32_t version = m_pProjectorInfo ? m_pProjectorInfo->m_nMultiPCMaxVersion : 0;
    // Capped at 3: a maximum version of 5 yields 3, while 2 yields 2.
    return version > 3 ? 3 : static_cast<int>(version);
}

void CProjectorTRV10::SetModeratorPassword(unsigned int length, unsigned char* bytes)
{
    m_cModeratorPassword.Set(length, bytes);
}

bool CProjectorTRV10::CheckModeratorPassword(unsigned int length, unsigned char* bytes)
{
    return m_cModeratorPassword.Check(length, bytes);
}

bool CProjectorTRV10::HasModeratorPassword() { return m_cModeratorPassword.Has(); }

// ------------------------------------------------------------ counter-mode key exchange

void CProjectorTRV10::UpdateClientRandom(unsigned char* data, unsigned int length)
{
    // Each key-exchange step takes the same lock as the share cipher, since the counter encoder is
    // only looked up with it held.
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    m_cKeyExchange.UpdateClientRandom(GetCounterEncoderLocked(), data, length);
}

const char* CProjectorTRV10::GetPublicKey()
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    // The public key and signature come from the counter encoder itself, not from the stored
    // key-exchange values.
    return CProjectorTRV10KeyExchange::GetPublicKey(GetCounterEncoderLocked());
}

const unsigned char* CProjectorTRV10::GetSignature()
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    return CProjectorTRV10KeyExchange::GetSignature(GetCounterEncoderLocked());
}

bool CProjectorTRV10::UpdateDEK(unsigned char* data, int length)
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    return m_cKeyExchange.UpdateDEK(GetCounterEncoderLocked(), data, length);
}

unsigned char* CProjectorTRV10::GetDEK()
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    // const_cast only adapts the key exchange's const result to this interface's non-const return
    // type.
    return const_cast<unsigned char*>(m_cKeyExchange.GetDEK(GetCounterEncoderLocked()));
}

// ------------------------------------------------------------ share-information encryption

bool CProjectorTRV10::IsEncryptInfo()
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    // Type 0 means shared information goes unencrypted; any other value counts as encryption on.
    return m_nShareEncryptType != 0;
}

unsigned int CProjectorTRV10::GetNecessaryEncryptMaxBuffSize(unsigned int size)
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    // Only the size query takes the encrypt type; EncryptData and DecryptData work from the
    // session encoder alone.
    return CProjectorTRV10ShareCipher::GetNecessaryEncryptMaxBuffSize(m_nShareEncryptType, GetSessionEncoderLocked(),
                                                                      size);
}

int CProjectorTRV10::EncryptData(unsigned char* data, unsigned int length, unsigned char** out, unsigned int capacity,
                                 unsigned int* outLength)
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    return CProjectorTRV10ShareCipher::EncryptData(GetSessionEncoderLocked(), data, length, out, capacity, outLength);
}

int CProjectorTRV10::DecryptData(unsigned char* data, unsigned int length, unsigned char** out, int* outLength)
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    return CProjectorTRV10ShareCipher::DecryptData(GetSessionEncoderLocked(), data, length, out, outLength);
}

// ------------------------------------------------------------ commands and thumbnail

int CProjectorTRV10::SendU2UFreeFormatCommand(unsigned char flags, e_command_u2u_free_data* data,
                                              unsigned char* payload, int size)
{
    CProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr;
    // -1 covers a missing manager or user list.
    if (!users)
        return -1;
    CUserInfo* target = nullptr;
    // Unless bit kU2UFlagNoInvoice (16) is set, the command is addressed to the moderator; with it
    // set the target stays null. For example, flags 0x10 skip the lookup, while flags 0x01 require
    // a moderator.
    if (!(flags & kU2UFlagNoInvoice)) {
        // The user-list lock is held only for the moderator lookup.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        target = users->GetModeratorUserInfo();
        // -2 tells the caller there is no moderator, as opposed to -1 for missing objects.
        if (!target)
            return -2;
    }
    CVaskProjectionClientTRV10* client = GetVaskProjectionClientTRV10();
    if (!client)
        return -1;
    return client->U2UCommandFreeFormat(flags, data, target, payload, size, static_cast<_e_U2U_COMMAND_TARGET>(0));
}

int CProjectorTRV10::GetMyThumbnail(unsigned int width, unsigned int height, unsigned int quality, unsigned char** out)
{
    CDisplay* display = GetAttachDisplay();
    // A zero width, height or quality, a missing display or a null out returns 0 without touching
    // *out.
    if (!display || width == 0 || height == 0 || quality == 0 || !out)
        return 0;
    // A nonzero result from the capture means failure, reported as 0 bytes.
    if (display->StoreThumbnailImageOfDesktopWindow(static_cast<int>(width), static_cast<int>(height), true,
                                                    static_cast<int>(quality)) != 0)
        return 0;
    *out = display->GetThumbnailJpegBuffer();
    // *out receives the display's JPEG buffer; the size is returned only when that buffer exists,
    // so 0 always means no thumbnail.
    return *out ? display->GetThumbnailJpegSize() : 0;
}

// ------------------------------------------------------------ sending

int CProjectorTRV10::RefusePictureSend(const wchar_t* logName)
{
    // Pictures go out normally (0) unless the reconnect wait is on; then -3 refuses them until
    // NextReconnectCmd clears the wait.
    if (!IsWaitReconnect())
        return 0;
    ControllerLog(L"%ls. %ld. projectorID=%d, WaitReconnecting...", LOG_AT(logName), GetProjectorID());
    return -3;
}

void CProjectorTRV10::ReactToFailedSend(int place, int cause, const wchar_t* logName)
{
    // The projector asks for a reconnect over the control connection: with
    // that closed by the projector as well, none can come, and the loss is
    // reported now rather than after the reconnect wait.
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    // A null client counts as not closed, so the wait starts. Cause 1 with the control connection
    // open waits; cause 1 with it closed by the projector, or any other cause, reports at once.
    if (cause == kSendResultReset && !(client && client->IsControlClosedByProjector())) {
        ControllerLog(L"%ls. %ld. projectorID=%d, SetWaitReconnect(true)", LOG_AT(logName), GetProjectorID());
        // Place and cause are kept so NextReconnectCmd can report this same failure once the wait
        // runs out.
        SetWaitReconnect(true, place, kSendResultReset);
        return;
    }
    // Each channel keeps its own line text, the picture one as it was always spelt.
    ControllerLog(place == kPlacePictureChannel ? L"%ls. %ld. projectorID=%d, CallbackMeaage"
                                                : L"%ls. %ld. projectorID=%d, CallbackMessage",
                  LOG_AT(logName), GetProjectorID());
    PostSendError(place, cause);
}

bool CProjectorTRV10::VerifyPconError(bool audio)
{
    CProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CVaskProjectionClientTRV10* client = GetVaskProjectionClientTRV10();
    // Without both objects nothing is reported.
    if (!manager || !client) {
        ControllerLog(L"%ls. %ld. projectorID=%d : err1)",
                      LOG_AT(L"CProjectorTRV10::VerifyPconError"), GetProjectorID());
        return false;
    }
    // While a disconnect is under way, send failures are expected and not reported.
    if (client->IsNowDisconnecting()) {
        ControllerLog(L"%ls. %ld. projectorID=%d : err2)",
                      LOG_AT(L"CProjectorTRV10::VerifyPconError"), GetProjectorID());
        return false;
    }
    bool connecting = false;
    if (audio) {
        connecting = client->IsConnectingPconAudioFlg();
        ControllerLog(L"%ls. %ld. projectorID=%d : IsConnectingPconAudioFlg Ret:%d)",
                      LOG_AT(L"CProjectorTRV10::VerifyPconError"),
            GetProjectorID(), connecting ? 1 : 0);
    } else {
        connecting = client->IsConnectingPconPictureFlg();
        ControllerLog(L"%ls. %ld. projectorID=%d : IsConnectingPconPictureFlg Ret:%d)",
                      LOG_AT(L"CProjectorTRV10::VerifyPconError"),
            GetProjectorID(), connecting ? 1 : 0);
    }
    // Reporting needs both the channel's connecting flag and the manager's view that this user is
    // active.
    const bool active = manager->IsActiveStatusOfMyself();
    ControllerLog(L"%ls. %ld. projectorID=%d : bIsExistUser:%d)",
                  LOG_AT(L"CProjectorTRV10::VerifyPconError"), GetProjectorID(),
        active ? 1 : 0);
    const bool report = connecting && active;
    // The own user is read only for the log line; 0 is logged when there is none.
    CUserInfo* own = m_pUserInfoMySelf.load();
    ControllerLog(L"%ls. %ld. projectorID=%d : VerifyPconError bSendErrToUI=%d (UserUniqID=0x%08x)",
        LOG_AT(L"CProjectorTRV10::VerifyPconError"), GetProjectorID(), report ? 1 : 0, own ? own->UniqID : 0u);
    return report;
}

int CProjectorTRV10::NextReconnectCmd()
{
    // Every path returns 0; with no wait pending there is nothing to do.
    if (!IsWaitReconnect())
        return 0;
    // For example, with the wait begun at tick 10000, tick 11000 gives 1000 < 2500 and keeps
    // waiting, while tick 12600 gives 2600 and decides.
    if (TicksSince(GetWaitReconnectTick(), CToolMac::GetTickCount()) < kReconnectWaitMs) {
        ControllerLog(L"%ls. %ld Waiting...", LOG_AT(L"CProjectorTRV10::NextReconnectCmd"));
        return 0;
    }
    // Place and cause are read before the wait is cleared, because clearing passes -1 for both.
    const int place = GetWaitReconnectPlace();
    const int cause = GetWaitReconnectCause();
    // An audio-channel place checks the audio flag; any other place checks the picture flag.
    if (VerifyPconError(place == kPlaceAudioChannel)) {
        ControllerLog(L"%ls. %ld CallbackMessage(%d, %d)", LOG_AT(L"CProjectorTRV10::NextReconnectCmd"), place, cause);
        CONNECT_RETINFO notice{};
        FillSendErrorNotice(&notice, GetProjectorID(), place, cause);
        ControllerLog(L"%ls. %ld SetWaitReconnect(false)", LOG_AT(L"CProjectorTRV10::NextReconnectCmd"));
        // The wait is cleared before the notice is posted, so RefusePictureSend already lets
        // pictures through when the client handles the error.
        SetWaitReconnect(false, -1, -1);
        if (CVaskProjectionClient* client = GetVaskProjectionClient())
            client->CallbackMessage(kNoticeError, &notice, sizeof notice);
        return 0;
    }
    ControllerLog(L"%ls. %ld NotVerify...", LOG_AT(L"CProjectorTRV10::NextReconnectCmd"));
    ControllerLog(L"%ls. %ld SetWaitReconnect(false)", LOG_AT(L"CProjectorTRV10::NextReconnectCmd"));
    // Unverified failures end the wait silently, and picture sending resumes.
    SetWaitReconnect(false, -1, -1);
    return 0;
}

// ------------------------------------------------------------ notices

int CProjectorTRV10::InitialProjectionMode()
{
    CProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    // The manager's controller supplies the initial status; without a manager or controller, play
    // mode is assumed.
    if (manager && manager->GetProjectionController())
        return manager->GetProjectionController()->GetInitialProjectionStatus();
    return kModePlay;
}

void CProjectorTRV10::OnProjectionStartedByProjector()
{
    if (CProjectorManagerTRV10* manager = GetProjectorManagerTRV10())
        manager->UpdateFcnRunStatus();
}

// ------------------------------------------------------------ permissions

bool CProjectorTRV10::GetNewUpdateCanAudioSendingFlg()
{
    // Audio is also refused throughout a reconnect wait, besides without an audio control command
    // or manager.
    if (!GetAudioControlCommand() || !GetProjectorManagerTRV10() || IsWaitReconnect())
        return false;
    // CanSendAudioNow is consulted only when the core conditions already hold.
    return GetNewUpdateCanAudioSendingFlgCore() && CanSendAudioNow();
}

bool CProjectorTRV10::GetNewUpdateCanAudioSendingFlgCore()
{
    CProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr;
    if (!users)
        return false;
    // Without the user-list lock: this runs under it too (a projection-mode
    // change made while the lock is held), and the lock is not recursive.
    const bool hasOwn = users->HasUserInfoMySelf();
    int mode = 0;
    // The query's result is ignored; mode stays 0 if it fails.
    GetProjectionMode(&mode);
    const int partition = GetPicturePartition();
    ControllerLog(L"%ls. %ld. Mode:%d, PicturePartition:%d",
                  LOG_AT(L"CProjectorTRV10::GetNewUpdateCanAudioSendingFlgCore"), mode,
        partition);
    // All three conditions must hold. For example, partition 4 in play mode gives false, and so
    // does a missing own user.
    return hasOwn && mode == kModePlay && partition == 1;
}

bool CProjectorTRV10::IsAllowFCN()
{
    // The base permission is narrowed by both capability bits; if either is false, FCN is not
    // allowed.
    bool allowed = CProjectorNetwork::IsAllowFCN();
    const bool multiPC = m_cCapability.isSupportFCNWithMultiPC();
    const bool network = m_cCapability.isSupportForwardCoordinatesviaNetwork();
    ControllerLog(L"%ls. %ld isSupportFCNWithMultiPC:%d, isSupportForwardCoordinatesviaNetwork:%d",
                  LOG_AT(L"CProjectorTRV10::IsAllowFCN"),
        multiPC ? 1 : 0, network ? 1 : 0);
    allowed = allowed && multiPC && network;
    ControllerLog(L"%ls. %ld Ret:%d", LOG_AT(L"CProjectorTRV10::IsAllowFCN"), allowed ? 1 : 0);
    return allowed;
}

