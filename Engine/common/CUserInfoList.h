#pragma once
// This PC's copy of a multi-PC session: the users, the own entry, the four
// screen slots in three versions (shown now, last sent, being prepared), the
// projection configuration, list sequence numbers, and the reassembly of
// thumbnails and shared information that other users send in blocks.
// The list takes no lock: its owner serialises the calls.
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/TRVEngineUserList.h"
#include "Engine/common/VaskExtParam.h"

constexpr int kScreenSlotCount = 4;
// Largest block-wise transfer another user may announce; larger totals are
// refused like an allocation failure.
constexpr uint32_t kDefaultMaxShareInformationSize = 64u * 1024u * 1024u;

// Projection configurations.
constexpr int kProjectionConfigCollaboration1 = 1;
constexpr int kProjectionConfigCollaboration = 2;
constexpr int kProjectionConfigModeratedByOther = 3;
constexpr int kProjectionConfigModeratedByMe = 4;
constexpr uint32_t kProjectionStatusPlay = 1;

class LUMORA_EXPORT CScreenInfo {
public:
    CScreenInfo() { Reset(); }
    void Reset()
    {
        bEmpty = true;
        bActive = false;
        UserUniqID = 0;
    }

    bool bEmpty;
    bool bActive;
    uint32_t UserUniqID; // an empty slot holds its slot number (1 to 4)
};

// Header of one block of a user-to-user transfer (16 bytes, u32 each).
struct e_u2u_command_free_data_param_sub_packet_info {
    uint32_t nSequence;   // transfer id, non-zero
    uint32_t nTotalSize;  // non-zero
    uint32_t nBlockCount; // non-zero
    uint32_t nBlockNo;    // counted from 0
};
static_assert(sizeof(e_u2u_command_free_data_param_sub_packet_info) == 16);

struct e_u2u_command_free_data_param_thumbnail_data {
    uint32_t nWidth;
    uint32_t nHeight;
    e_u2u_command_free_data_param_sub_packet_info info;
};
static_assert(sizeof(e_u2u_command_free_data_param_thumbnail_data) == 24);

// Reassembly of one block-wise transfer. Sizes come from another PC and are
// unsigned; the first non-last block fixes the block length.
struct SHARE_INFORMATION_DATA {
    uint32_t nSequence = 0; // transfer being assembled, 0 = none
    uint32_t nRecvSize = 0;
    uint32_t nBlockCount = 0;
    uint32_t nTotalSize = 0; // size of the transfer and of pBuffer
    uint8_t* pBuffer = nullptr;
    bool bComplete = false;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    uint32_t nDataSize = 0; // size of the last completed transfer
    uint8_t* pData = nullptr;
    uint32_t nBlockLength = 0; // length of every non-last block; 0 until the first arrives
};

using ReceivedBlockSet = std::set<uint32_t>;

class LUMORA_EXPORT CUserInfo {
public:
    CUserInfo();
    explicit CUserInfo(const VASK_USER_ID& user);
    CUserInfo(const CUserInfo& other);
    CUserInfo& operator=(const CUserInfo& other); // copies the buffers too
    ~CUserInfo();

    void Update(const VASK_USER_ID& user);
    void GetData(VASK_USER_ID* user) const;
    void ResetThumbnailData();

    std::wstring name;
    uint32_t UniqID = 0;
    uint32_t Color = 0;
    bool soundFlag1 = false;
    bool soundFlag2 = false;
    bool HasControlPad = false;
    bool Disconnect = false;
    uint32_t ProjectionStatus = kProjectionStatusPlay;
    bool bModeratorNoticePending = false; // a projection-mode notice waits for the moderator
    bool bSendProjectionStatus = false;   // a Play/Pause/Stop command is to be sent to this user
    bool bSendDisconnect = false;         // a Disconnect command is to be sent to this user
    SHARE_INFORMATION_DATA ShareInfo;
    ReceivedBlockSet ReceivedBlocks;
    uint8_t bSessionFlag = 0;        // kept for the multi-user session
    uint8_t bThumbnailRequested = 0; // asked for a thumbnail
    uint8_t bScreenLockRequest = 0;  // a pending screen-lock request

private:
    void TakeUser(const VASK_USER_ID& user);
    void CopyShareInfo(const SHARE_INFORMATION_DATA& other);
};

struct NOTIFY_REQUEST_THUMBNAIL_INFO {
    bool bFlag = false;
    uint64_t ullValue = 0;
    uint32_t nWord = 0xFFFFFFFFu;
};

struct SCREEN_LOCK_STATUS_INFO {
    uint32_t nStatus = 0;
    uint32_t nValue = 0;
};
static_assert(sizeof(SCREEN_LOCK_STATUS_INFO) == 8);

class LUMORA_EXPORT CUserInfoList {
public:
    CUserInfoList();
    ~CUserInfoList();
    CUserInfoList(const CUserInfoList&) = delete;
    CUserInfoList& operator=(const CUserInfoList&) = delete;

    // Entries and the own entry.
    void RemoveAll();
    bool SetUserInfoMySelf(const CUserInfo& user);
    CUserInfo* GetUserInfoMySelf();
    // Whether this computer's own entry exists; needs no lock, so code that
    // runs both with and without the user-list lock held can ask.
    bool HasUserInfoMySelf() const { return m_bHasMySelf.load(); }
    int UpdateUserIDMySelf(const VASK_USER_ID& user);
    int GetVaskUserID(VASK_USER_ID* user);
    CUserInfo* GetUserInfoByUniqeID(uint32_t uniqueID);
    int GetUserCount() const { return static_cast<int>(m_Users.size()); }
    CUserInfo* GetUserInfo(int index);

    // Projection configuration.
    bool IsCollaboration() const;
    bool IsModeration() const;
    CUserInfo* GetModeratorUserInfo();
    int SetProjectionMode(int on);
    int SetProjectionMode(uint32_t controlMode, const VASK_USER_ID* moderator, bool* changed, bool* added);
    int GetProjectionConfigurationInfo(_TRVENGINE_PROJECTION_CONFIGURATION_INFO* record);
    int GetProjectionConfiguration() const { return m_nProjectionConfiguration; }
    uint32_t GetModeratorUniqeID() const { return m_nModeratorUniqeID; }
    uint32_t GetSeqNo() const { return m_nSeqNo; }
    uint32_t GetUserListSeqNo() const { return m_nUserListSeqNo; }
    uint32_t GetCompulsionUpdateFlg() const { return m_nCompulsionUpdateFlg; }
    bool IsRequestChangeInputSrcLan() const { return m_bRequestChangeInputSrcLan; }
    NOTIFY_REQUEST_THUMBNAIL_INFO* GetNotifyRequestThumbnailInfo() { return &m_NotifyRequestThumbnailInfo; }
    SCREEN_LOCK_STATUS_INFO* GetScreenLockStatusInfo() { return &m_ScreenLockStatusInfo; }
    void SetHasControlPad(bool hasControlPad) { m_bHasControlPad = hasControlPad; }
    bool HasControlPad() const { return m_bHasControlPad; }

    // Lists from the projector. A missing list is a null pointer.
    int UpdateUserList(uint32_t sequence, const VASK_USER_ID_LIST* all, const VASK_USER_ID_LIST* active,
                       const VASK_USER_ID_LIST* reserve);
    int UpdateActiveList(uint32_t sequence, const VASK_USER_ID* requester, const VASK_USER_ID_LIST* active,
                         const VASK_USER_ID_LIST* reserve);
    int UpdateUserList(const VASK_USER_ID_LIST* all);
    void CheckProjectionStatus(const CScreenInfo* newLayout, const CScreenInfo* oldLayout);
    int CreateScreenList(CScreenInfo* slots, const VASK_USER_ID_LIST* active, const VASK_USER_ID_LIST* reserve);

    // Layouts (four slots each).
    int InitializeMultiLayout(bool emptyFirstSlot);
    int SetNextMultiLayout(const _TRVENGINE_MULTILAYOUT* request);
    int SetSendMultiLayout();
    void SortButtonUILayout(CScreenInfo* slots);
    int GetMultiLayoutNormal(const CScreenInfo* slots, uint32_t uniqueID, _TRVENGINE_MULTILAYOUT* record,
                             uint32_t* size);
    int GetMultiLayout(_TRVENGINE_MULTILAYOUT* record, uint32_t* size, const VASK_USER_ID* requester,
                       const VASK_USER_ID_LIST* active, const VASK_USER_ID_LIST* reserve);
    int GetNowActiveScreenCount() const;
    bool IsProjectionMySelf();
    int GetVaskActiveList(VASK_USER_ID_LIST* list);
    int GetVaskReserveList(VASK_USER_ID_LIST* list);
    const CScreenInfo* GetCurrentScreen() const { return m_CurrentScreen; }
    const CScreenInfo* GetSendScreen() const { return m_SendScreen; }
    const CScreenInfo* GetNextScreen() const { return m_NextScreen; }

    // Records for the engine: 1 and the needed size when no record or too
    // small a size is given.
    int GetUserList(_TRVENGINE_USERLIST* record, uint32_t* size);
    int GetUserListInfo(_TRVENGINE_USERLIST_INFO* record, uint32_t* size, bool next);

    // Block reassembly: 1 complete, 0 stored, negative on error.
    int RecvShareInformationData(SHARE_INFORMATION_DATA* data, ReceivedBlockSet* received,
                                 const e_u2u_command_free_data_param_sub_packet_info* header, const uint8_t* bytes,
                                 uint32_t length);
    int RecvThumbnailData(const e_u2u_command_free_data_param_thumbnail_data* header, const VASK_USER_ID* sender,
                          const uint8_t* bytes, uint32_t length);
    void AddThumbnailRecevedBlockNo(ReceivedBlockSet* received, uint32_t blockNo);
    bool IsThumbnailRecevedBlockNo(const ReceivedBlockSet* received, uint32_t blockNo) const;
    void SetMaxShareInformationSize(uint32_t bytes) { m_nMaxShareInformationSize = bytes; }
    uint32_t GetMaxShareInformationSize() const { return m_nMaxShareInformationSize; }

private:
    CUserInfo* AppendUser(const VASK_USER_ID& user);
    bool IsOldSequence(uint32_t sequence, const wchar_t* function) const;
    uint32_t MySelfUniqID();
    bool IsMySelfSlot(const CScreenInfo& slot);
    void ResetLayout(CScreenInfo* slots);
    void FillUserRecord(_TRVENGINE_USERINFO* record, const CUserInfo& user);
    int GetVaskScreenList(VASK_USER_ID_LIST* list, bool activeOnly);

    uint32_t m_nUserListSeqNo = 0;
    std::vector<std::unique_ptr<CUserInfo>> m_Users;
    int m_nMySelfIndex = -1;
    std::atomic<bool> m_bHasMySelf{false};
    bool m_bHasControlPad = false;
    int m_nProjectionConfiguration = kProjectionConfigCollaboration1;
    uint32_t m_nModeratorUniqeID = 0;
    CScreenInfo m_CurrentScreen[kScreenSlotCount];
    uint32_t m_nSeqNo = 0;
    uint32_t m_nCompulsionUpdateFlg = 0;
    bool m_bRequestChangeInputSrcLan = false;
    CScreenInfo m_SendScreen[kScreenSlotCount];
    uint32_t m_nNextCompulsionUpdateFlg = 0;
    bool m_bNextRequestChangeInputSrcLan = false;
    CScreenInfo m_NextScreen[kScreenSlotCount];
    NOTIFY_REQUEST_THUMBNAIL_INFO m_NotifyRequestThumbnailInfo;
    SCREEN_LOCK_STATUS_INFO m_ScreenLockStatusInfo;
    uint32_t m_nMaxShareInformationSize = kDefaultMaxShareInformationSize;
};
