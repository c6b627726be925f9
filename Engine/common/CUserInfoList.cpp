/*
 * Keeps a record for each user named in the projector's user lists, including this PC's own entry,
 * which is found through a stored index. It also keeps three layouts of kScreenSlotCount screen
 * slots. The current layout is what the projector last accepted, the next layout is the one being
 * built here, and the send layout is the one staged for sending. SetNextMultiLayout or
 * InitializeMultiLayout fills the next layout, and SetSendMultiLayout copies it to the send
 * layout, which GetVaskActiveList and GetVaskReserveList then read. UpdateUserList replaces the
 * current layout only when its sequence number is newer than the last one accepted. The engine
 * record builders use a two-call size protocol, returning 1 with the needed size when there is no
 * buffer or it is too small. Thumbnail blocks are reassembled for each user.
 */
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Engine/common/ControllerLog.h"

// ---------------------------------------------------------------------------
// CUserInfo

CUserInfo::CUserInfo() = default;

// TakeUser also clears the status flags and any thumbnail state, so a new entry starts connected
// and in the play state.
CUserInfo::CUserInfo(const VASK_USER_ID& user) { TakeUser(user); }

// The copy delegates to assignment, which deep-copies the thumbnail buffers through CopyShareInfo.
CUserInfo::CUserInfo(const CUserInfo& other) { *this = other; }

CUserInfo& CUserInfo::operator=(const CUserInfo& other)
{
    // This check is required: CopyShareInfo first frees this object's buffers, so copying an
    // object onto itself would free the source before reading it.
    if (this == &other)
        return *this;
    name = other.name;
    UniqID = other.UniqID;
    Color = other.Color;
    soundFlag1 = other.soundFlag1;
    soundFlag2 = other.soundFlag2;
    HasControlPad = other.HasControlPad;
    Disconnect = other.Disconnect;
    ProjectionStatus = other.ProjectionStatus;
    bModeratorNoticePending = other.bModeratorNoticePending;
    bSendProjectionStatus = other.bSendProjectionStatus;
    bSendDisconnect = other.bSendDisconnect;
    // This deep copy gives each object its own buffers, so destroying the copy never frees the
    // original's memory.
    CopyShareInfo(other.ShareInfo);
    ReceivedBlocks = other.ReceivedBlocks;
    bSessionFlag = other.bSessionFlag;
    bThumbnailRequested = other.bThumbnailRequested;
    bScreenLockRequest = other.bScreenLockRequest;
    return *this;
}

// Frees both thumbnail buffers that this entry owns.
CUserInfo::~CUserInfo() { ResetThumbnailData(); }

// Takes the identity from the projector record and resets the per-connection state. bSessionFlag,
// bThumbnailRequested and bScreenLockRequest keep their values.
void CUserInfo::TakeUser(const VASK_USER_ID& user)
{
    name = user.name;
    UniqID = user.uniqueID;
    Color = user.color;
    soundFlag1 = user.soundFlag1;
    soundFlag2 = user.soundFlag2;
    HasControlPad = user.hasControlPad;
    Disconnect = false;
    ProjectionStatus = kProjectionStatusPlay;
    bModeratorNoticePending = false;
    bSendProjectionStatus = false;
    bSendDisconnect = false;
    // Any thumbnail that was partly received from the earlier connection is dropped.
    ResetThumbnailData();
}

// Used when a disconnected user comes back. The entry is refreshed in place, so pointers to it
// stay valid.
void CUserInfo::Update(const VASK_USER_ID& user) { TakeUser(user); }

// Writes the identity fields only. The sound flags are not written here, and GetVaskUserID adds
// them itself.
void CUserInfo::GetData(VASK_USER_ID* user) const
{
    if (!user)
        return;
    user->uniqueID = UniqID;
    user->name = name;
    user->color = Color;
    user->hasControlPad = HasControlPad;
    // A record built from an entry always names a real user, never an empty slot.
    user->isEmpty = false;
}

// Frees both buffers and then value-initializes the whole structure. This sets the sequence to 0,
// so the next block with any nonzero sequence starts a new transfer.
void CUserInfo::ResetThumbnailData()
{
    delete[] ShareInfo.pBuffer;
    delete[] ShareInfo.pData;
    // This also zeroes the sizes and the width and height taken from block 0.
    ShareInfo = SHARE_INFORMATION_DATA{};
    ReceivedBlocks.clear();
}

// Each entry owns its buffers: an assignment copies them, so none is owned twice.
void CUserInfo::CopyShareInfo(const SHARE_INFORMATION_DATA& other)
{
    // The caller's own buffers are freed first. After the shallow copy, both pointers are nulled,
    // so the other object's buffers are never shared, even when an allocation below fails.
    ResetThumbnailData();
    ShareInfo = other;
    ShareInfo.pBuffer = nullptr;
    ShareInfo.pData = nullptr;
    // If the in-progress buffer cannot be allocated, the sequence and sizes are zeroed. Reassembly
    // then treats the next block as new data instead of writing into a missing buffer.
    if (other.pBuffer && other.nTotalSize) {
        ShareInfo.pBuffer = new (std::nothrow) uint8_t[other.nTotalSize];
        if (ShareInfo.pBuffer)
            std::memcpy(ShareInfo.pBuffer, other.pBuffer, other.nTotalSize);
        else
            ShareInfo.nSequence = ShareInfo.nTotalSize = ShareInfo.nRecvSize = 0;
    }
    // The completed data is copied separately. If its allocation fails, only the data size is
    // zeroed, and the in-progress state is kept.
    if (other.pData && other.nDataSize) {
        ShareInfo.pData = new (std::nothrow) uint8_t[other.nDataSize];
        if (ShareInfo.pData)
            std::memcpy(ShareInfo.pData, other.pData, other.nDataSize);
        else
            ShareInfo.nDataSize = 0;
    }
}

// ---------------------------------------------------------------------------
// CUserInfoList: entries

CUserInfoList::CUserInfoList()
{
    // Resets each of the three layouts with CScreenInfo::Reset before any data is cleared.
    for (auto* layout : {m_CurrentScreen, m_SendScreen, m_NextScreen})
        for (int i = 0; i < kScreenSlotCount; ++i)
            layout[i].Reset();
    // RemoveAll does not touch the layouts. It only clears the users and the state for mode,
    // sequence and flags.
    RemoveAll();
    // At start the current layout has slot 0 active but empty, carrying slot number 1 as
    // ResetLayout would, so one screen division is always present.
    m_CurrentScreen[0].bEmpty = true;
    m_CurrentScreen[0].bActive = true;
    m_CurrentScreen[0].UserUniqID = 1;
}

// Clearing the owning pointers frees every user entry.
CUserInfoList::~CUserInfoList() { RemoveAll(); }

// Drops every entry, including this PC's own, which is why the own index goes back to -1 along
// with the list.
void CUserInfoList::RemoveAll()
{
    m_Users.clear();
    // A zero sequence means no list has been accepted yet, so IsOldSequence accepts the next user
    // list whatever its number.
    m_nUserListSeqNo = 0;
    m_nMySelfIndex = -1;
    m_bHasMySelf = false;
    // RemoveAll sets Collaboration1, which SetProjectionMode(int) does not accept as a starting
    // state.
    m_nProjectionConfiguration = kProjectionConfigCollaboration1;
    m_nModeratorUniqeID = 0;
    m_nSeqNo = 0;
    m_nCompulsionUpdateFlg = 0;
    m_bRequestChangeInputSrcLan = false;
    m_nNextCompulsionUpdateFlg = 0;
    m_bNextRequestChangeInputSrcLan = false;
    m_NotifyRequestThumbnailInfo.bFlag = false;
    m_NotifyRequestThumbnailInfo.ullValue = 0;
    m_ScreenLockStatusInfo = SCREEN_LOCK_STATUS_INFO{};
}

// Every slot empty and inactive, holding its slot number.
void CUserInfoList::ResetLayout(CScreenInfo* slots)
{
    // An empty slot carries its 1-based slot number as its ID. For example, slot 2 gets 3.
    // CreateScreenList matches these numbers against empty records in the active list.
    for (int i = 0; i < kScreenSlotCount; ++i) {
        slots[i].bEmpty = true;
        slots[i].bActive = false;
        slots[i].UserUniqID = static_cast<uint32_t>(i + 1);
    }
}

CUserInfo* CUserInfoList::AppendUser(const VASK_USER_ID& user)
{
    // Allocation failure returns null with the list unchanged. The entry lives behind a
    // unique_ptr, so the returned pointer stays valid when the vector grows.
    std::unique_ptr<CUserInfo> entry(new (std::nothrow) CUserInfo(user));
    if (!entry)
        return nullptr;
    m_Users.push_back(std::move(entry));
    return m_Users.back().get();
}

bool CUserInfoList::SetUserInfoMySelf(const CUserInfo& user)
{
    static const wchar_t* kFn = L"CUserInfoList::SetUserInfoMySelf()";
    // If an own entry already exists, it is overwritten in place. Otherwise a blank entry is
    // appended and its index is stored as the own index. In both cases the caller's record is then
    // assigned over it, including UniqID.
    CUserInfo* own = GetUserInfoMySelf();
    if (own) {
        ULOG(L"%ls Update MyPC Info", kFn);
    } else {
        ULOG(L"%ls Add MyPC Info", kFn);
        std::unique_ptr<CUserInfo> entry(new (std::nothrow) CUserInfo());
        if (!entry)
            return false;
        m_Users.push_back(std::move(entry));
        m_nMySelfIndex = static_cast<int>(m_Users.size() - 1);
        m_bHasMySelf = true;
        own = m_Users.back().get();
    }
    *own = user;
    ULOG(L"%ls MyPCInfo(Index:%d, UniqueID:%d", kFn, m_nMySelfIndex, own->UniqID);
    // Any earlier current layout is discarded. This leaves every slot inactive, unlike the
    // constructor, which activates slot 0.
    ResetLayout(m_CurrentScreen);
    return true;
}

CUserInfo* CUserInfoList::GetUserInfoMySelf()
{
    // The index is checked against the list size, so this returns null before SetUserInfoMySelf
    // runs and after RemoveAll.
    if (m_nMySelfIndex < 0 || m_nMySelfIndex >= static_cast<int>(m_Users.size()))
        return nullptr;
    return m_Users[m_nMySelfIndex].get();
}

uint32_t CUserInfoList::MySelfUniqID()
{
    CUserInfo* own = GetUserInfoMySelf();
    return own ? own->UniqID : 0;
}

bool CUserInfoList::IsMySelfSlot(const CScreenInfo& slot)
{
    CUserInfo* own = GetUserInfoMySelf();
    // Empty slots carry slot numbers as IDs. Requiring bEmpty to be false keeps an empty slot
    // numbered 3 from matching an own ID of 3.
    return own && !slot.bEmpty && slot.UserUniqID == own->UniqID;
}

int CUserInfoList::UpdateUserIDMySelf(const VASK_USER_ID& user)
{
    static const wchar_t* kFn = L"CUserInfoList::UpdateUserIDMySelf()";
    CUserInfo* own = GetUserInfoMySelf();
    if (!own) {
        ULOG(L"%ls MySelfInfo is Nothing!!", kFn);
        return -1;
    }
    // Returns -1 without an own entry and -2 when the record names another user. On success only
    // the color is taken from the record.
    if (own->UniqID != user.uniqueID) {
        ULOG(L"%ls UniqueID is not Equal!!", kFn);
        return -2;
    }
    own->Color = user.color;
    return 0;
}

int CUserInfoList::GetVaskUserID(VASK_USER_ID* user)
{
    CUserInfo* own = GetUserInfoMySelf();
    if (!own) {
        ULOG(L"%ls MySelfInfo is Nothing!!", L"CUserInfoList::GetVaskUserID()");
        // This returns 0 even when there is no own entry, and `user` is left untouched in that
        // case.
        return 0;
    }
    if (user) {
        own->GetData(user);
        user->soundFlag1 = own->soundFlag1;
        user->soundFlag2 = own->soundFlag2;
    }
    return 0;
}

CUserInfo* CUserInfoList::GetUserInfoByUniqeID(uint32_t uniqueID)
{
    // This is a linear search that returns the first entry with the ID. Entries that are null are
    // skipped.
    for (auto& entry : m_Users)
        if (entry && entry->UniqID == uniqueID)
            return entry.get();
    return nullptr;
}

CUserInfo* CUserInfoList::GetUserInfo(int index)
{
    if (index < 0 || index >= GetUserCount())
        return nullptr;
    return m_Users[index].get();
}

// ---------------------------------------------------------------------------
// Projection configuration

bool CUserInfoList::IsCollaboration() const
{
    // Two configuration values count as collaboration: the initial one set by RemoveAll and the
    // one set by the mode switches.
    return m_nProjectionConfiguration == kProjectionConfigCollaboration1 ||
           m_nProjectionConfiguration == kProjectionConfigCollaboration;
}

bool CUserInfoList::IsModeration() const
{
    return m_nProjectionConfiguration == kProjectionConfigModeratedByOther ||
           m_nProjectionConfiguration == kProjectionConfigModeratedByMe;
}

CUserInfo* CUserInfoList::GetModeratorUserInfo()
{
    // Moderated by me resolves to the own entry. Moderated by other looks up the stored moderator
    // ID, which gives null if that user has no entry.
    if (m_nProjectionConfiguration == kProjectionConfigModeratedByMe)
        return GetUserInfoMySelf();
    if (m_nProjectionConfiguration == kProjectionConfigModeratedByOther)
        return GetUserInfoByUniqeID(m_nModeratorUniqeID);
    return nullptr;
}

int CUserInfoList::SetProjectionMode(int on)
{
    // Switches only between Collaboration and ModeratedByMe. For example, in Collaboration with
    // on=1 the mode becomes ModeratedByMe, while on=0 leaves it as it is; both return 0.
    // Collaboration1 and ModeratedByOther return -1 and are left unchanged.
    if (m_nProjectionConfiguration == kProjectionConfigCollaboration) {
        if (on)
            m_nProjectionConfiguration = kProjectionConfigModeratedByMe;
        return 0;
    }
    if (m_nProjectionConfiguration == kProjectionConfigModeratedByMe) {
        if (!on)
            m_nProjectionConfiguration = kProjectionConfigCollaboration;
        return 0;
    }
    return -1;
}

int CUserInfoList::SetProjectionMode(uint32_t controlMode, const VASK_USER_ID* moderator, bool* changed, bool* added)
{
    static const wchar_t* kFn = L"CUserInfoList::SetProjectionMode()";
    // Both outputs are cleared first, so they hold a defined value on every return, including the
    // early -1 and -2 returns.
    if (changed)
        *changed = false;
    if (added)
        *added = false;
    int configuration = 0;
    uint32_t moderatorID = 0;
    switch (controlMode) {
    case VASK_MDR_CONTROL_COLLAB:
        ULOG(L"%ls VASK_MDR_CONTROL_COLLAB", kFn);
        configuration = kProjectionConfigCollaboration;
        break;
    case VASK_MDR_CONTROL_ADMIN:
        ULOG(L"%ls VASK_MDR_CONTROL_ADMIN", kFn);
        configuration = kProjectionConfigModeratedByMe;
        // The moderator is this PC, so its ID is used. This is 0 when no own entry exists.
        moderatorID = MySelfUniqID();
        break;
    case VASK_MDR_CONTROL_GENERAL: {
        ULOG(L"%ls VASK_MDR_CONTROL_GENERAL", kFn);
        // General mode needs the moderator's record. Without it, as with an unknown control mode,
        // the result is -2 and nothing changes.
        if (!moderator)
            return -2;
        CUserInfo* own = GetUserInfoMySelf();
        // A moderator record that names this PC is handled as moderated by me.
        if (own && moderator->uniqueID == own->UniqID) {
            configuration = kProjectionConfigModeratedByMe;
            moderatorID = own->UniqID;
            break;
        }
        configuration = kProjectionConfigModeratedByOther;
        moderatorID = moderator->uniqueID;
        CUserInfo* entry = GetUserInfoByUniqeID(moderatorID);
        // An unknown moderator is appended and reported through `added`. A disconnected moderator
        // is refreshed from the record. Allocation failure returns -1 before the mode changes.
        if (!entry) {
            ULOG(L"%ls Add User Info", kFn);
            entry = AppendUser(*moderator);
            if (!entry)
                return -1;
            if (added)
                *added = true;
        } else if (entry->Disconnect) {
            ULOG(L"%ls Update User Info", kFn);
            entry->Update(*moderator);
        }
        // The moderator counts as connected even when the record matched an existing entry that
        // was still connected.
        entry->Disconnect = false;
        break;
    }
    default:
        return -2;
    }
    // Reports a change when the configuration differs, or when it stays moderated by other but the
    // moderator changes. For example, moderator 5 followed by moderator 7 is reported as changed.
    // A changed own ID under moderated by me is not.
    if (changed)
        *changed = configuration != m_nProjectionConfiguration ||
                   (configuration == kProjectionConfigModeratedByOther && moderatorID != m_nModeratorUniqeID);
    m_nProjectionConfiguration = configuration;
    m_nModeratorUniqeID = moderatorID;
    return 0;
}

void CUserInfoList::FillUserRecord(_TRVENGINE_USERINFO* record, const CUserInfo& user)
{
    record->nSize = kTRVEngineUserInfoSize;
    // The whole name array is zeroed first, so every character after the copied name is zero.
    std::memset(record->Name, 0, sizeof record->Name);
    // At most 255 characters of the name are copied, and longer names are cut off.
    const size_t characters = std::min<size_t>(user.name.size(), 255);
    for (size_t i = 0; i < characters; ++i)
        record->Name[i] = user.name[i];
    record->UniqID = user.UniqID;
    record->Color = user.Color;
    record->Disconnect = user.Disconnect ? 1 : 0;
    record->ProjectionStatus = user.ProjectionStatus;
}

int CUserInfoList::GetProjectionConfigurationInfo(_TRVENGINE_PROJECTION_CONFIGURATION_INFO* record)
{
    if (!record)
        return -1;
    // The configuration is written before the moderator lookup, so even a -1 result leaves it set.
    record->nProjectionConfiguration = static_cast<uint32_t>(m_nProjectionConfiguration);
    // Outside moderation the moderator record is left as the caller supplied it.
    if (!IsModeration())
        return 0;
    CUserInfo* moderator = GetModeratorUserInfo();
    // A moderated configuration whose moderator has no entry fails with -1.
    if (!moderator)
        return -1;
    FillUserRecord(&record->Moderator, *moderator);
    return 0;
}

// ---------------------------------------------------------------------------
// Lists from the projector

int CUserInfoList::CreateScreenList(CScreenInfo* slots, const VASK_USER_ID_LIST* active,
                                    const VASK_USER_ID_LIST* reserve)
{
    static const wchar_t* kFn = L"CUserInfoList::CreateScreenList()";
    // With more active records than slots, the result is -1 before `slots` is written.
    const size_t activeCount = active ? active->size() : 0;
    if (activeCount > kScreenSlotCount) {
        ULOG(L"%ls ScreenNum < ActiveUserCount !!", kFn);
        return -1;
    }
    // With no reserve list, the slots get the slot-numbered empty layout. Otherwise the reserve
    // list must have exactly kScreenSlotCount records, or the result is -2, and each record is
    // copied into its slot as inactive.
    if (!reserve || reserve->empty()) {
        ULOG(L"%ls Reserve List Nothing!!", kFn);
        ULOG(L"%ls Use Initialize Data", kFn);
        ResetLayout(slots);
    } else if (reserve->size() != kScreenSlotCount) {
        ULOG(L"%ls ScreenNum Error!!", kFn);
        return -2;
    } else {
        for (int i = 0; i < kScreenSlotCount; ++i) {
            const VASK_USER_ID& record = (*reserve)[i];
            slots[i].bEmpty = record.isEmpty;
            slots[i].bActive = false;
            slots[i].UserUniqID = record.uniqueID;
            ULOG(L"%ls\tScreen[%d]:bEmpty:%d, UserUniqID(0x%08x)", kFn, i, slots[i].bEmpty, slots[i].UserUniqID);
        }
    }
    size_t finds = 0;
    // Each active record marks the first slot that matches it in both emptiness and ID.
    for (size_t a = 0; a < activeCount; ++a) {
        const VASK_USER_ID& record = (*active)[a];
        ULOG(L"%ls\tChkInfo:bEmpty:%d, UserUniqID(0x%08x)", kFn, record.isEmpty, record.uniqueID);
        for (int i = 0; i < kScreenSlotCount; ++i) {
            if (slots[i].bEmpty == record.isEmpty && slots[i].UserUniqID == record.uniqueID) {
                slots[i].bActive = true;
                ++finds;
                ULOG(L"%ls\t\tFind!!", kFn);
                break;
            }
        }
    }
    // If no active record matched, the first activeCount slots are activated by position. For
    // example, two unmatched records activate slots 0 and 1, and the result is 0.
    if (finds == 0) {
        for (size_t i = 0; i < activeCount; ++i)
            slots[i].bActive = true;
        finds = activeCount;
    }
    // A partial match fails. For example, with two active records and one found, the result is -3.
    // The callers then discard their working copy.
    if (finds != activeCount) {
        ULOG(L"%ls ActiveInfo Error!! [%d][%d]", kFn, static_cast<int>(finds), static_cast<int>(activeCount));
        return -3;
    }
    return 0;
}

// User and active lists are both tested against the last accepted user list;
// 0 means none yet, and there is no wrap-around.
bool CUserInfoList::IsOldSequence(uint32_t sequence, const wchar_t* function) const
{
    // For example, when the last accepted sequence is 10, sequence 10 or lower is old and 11 is
    // accepted. Sequence 0 counts as old once any list has been accepted.
    if (m_nUserListSeqNo == 0 || sequence > m_nUserListSeqNo)
        return false;
    ULOG(L"%ls SequenceNo is Old!!(Now:%d, Old:%d)", function, m_nUserListSeqNo, sequence);
    return true;
}

int CUserInfoList::UpdateUserList(uint32_t sequence, const VASK_USER_ID_LIST* all, const VASK_USER_ID_LIST* active,
                                  const VASK_USER_ID_LIST* reserve)
{
    static const wchar_t* kFn = L"CUserInfoList::UpdateUserList()";
    // A stale list returns 1 without changing anything.
    if (IsOldSequence(sequence, kFn))
        return 1;
    // When any list is missing, the send layout is taken as accepted and becomes the current one.
    if (!all || !active || !reserve) {
        bool anyActive = false;
        for (int i = 0; i < kScreenSlotCount; ++i) {
            m_CurrentScreen[i] = m_SendScreen[i];
            anyActive = anyActive || m_CurrentScreen[i].bActive;
        }
        // The current layout always keeps at least one active slot, so slot 0 is activated when
        // none was.
        if (!anyActive)
            m_CurrentScreen[0].bActive = true;
        // The sequence is stored even on this path, so an older list arriving later is refused.
        m_nUserListSeqNo = sequence;
        return 0;
    }
    // The new layout is built in a local array, so every failure below leaves the current layout
    // as it was.
    CScreenInfo working[kScreenSlotCount];
    if (CreateScreenList(working, active, reserve) != 0) {
        ULOG(L"%ls CreateScreenList Error!!", kFn);
        return -2;
    }
    ULOG(L"%ls ChkUserInfo", kFn);
    // Each occupied slot must name a non-empty record in the full user list, or the result is -3.
    for (int i = 0; i < kScreenSlotCount; ++i) {
        if (working[i].bEmpty)
            continue;
        ULOG(L"%ls Screen[%d]:UserUniqID(0x%08x)", kFn, i, working[i].UserUniqID);
        bool found = false;
        for (const auto& record : *all) {
            ULOG(L"%ls\tChkUser:UserUniqID(0x%08x)", kFn, record.uniqueID);
            if (!record.isEmpty && record.uniqueID == working[i].UserUniqID) {
                ULOG(L"%ls UserInfo is Find!!", kFn);
                found = true;
                break;
            }
        }
        if (!found) {
            ULOG(L"%ls UserInfo is Nothing!!", kFn);
            return -3;
        }
    }
    // The user entries are merged before the layout is accepted, so each user in the new layout
    // has an entry.
    if (UpdateUserList(all) != 0) {
        ULOG(L"%ls UpdateUserList Error!!", kFn);
        return -4;
    }
    // This must run before the copy, because it compares the new layout against the old current
    // layout.
    CheckProjectionStatus(working, m_CurrentScreen);
    for (int i = 0; i < kScreenSlotCount; ++i)
        m_CurrentScreen[i] = working[i];
    // The sequence is recorded only when the whole update succeeds.
    m_nUserListSeqNo = sequence;
    return 0;
}

int CUserInfoList::UpdateUserList(const VASK_USER_ID_LIST* all)
{
    static const wchar_t* kFn = L"CUserInfoList::UpdateUserList()";
    // A null list returns 0 and changes nothing.
    if (!all)
        return 0;
    ULOG(L"%ls ---Add User Chk---", kFn);
    for (const auto& record : *all) {
        // A disconnected user named again is refreshed and reconnected. A known connected user is
        // kept as it is. An unknown user is appended, and allocation failure returns -1.
        if (record.isEmpty)
            continue; // an empty slot, not a user
        CUserInfo* entry = GetUserInfoByUniqeID(record.uniqueID);
        if (entry) {
            if (entry->Disconnect) {
                entry->Update(record);
                entry->Disconnect = false;
                ULOG(L"%ls Update User Info", kFn);
            }
            continue;
        }
        ULOG(L"%ls Add User Info", kFn);
        if (!AppendUser(record)) {
            ULOG(L"%ls UserInfo is Nothing!!", kFn);
            return -1;
        }
    }
    ULOG(L"%ls ---Del User Chk---", kFn);
    // Entries are never erased here, only marked, so pointers to entries and the own index stay
    // valid.
    CUserInfo* own = GetUserInfoMySelf();
    for (auto& entry : m_Users) {
        if (!entry || entry.get() == own)
            continue;
        // Users missing from the list, other than this PC, are marked disconnected, and their
        // screen-lock request is cleared.
        const bool listed = std::any_of(all->begin(), all->end(), [&](const VASK_USER_ID& record) {
            return !record.isEmpty && record.uniqueID == entry->UniqID;
        });
        if (!listed) {
            ULOG(L"%ls Del User Info", kFn);
            entry->Disconnect = true;
            entry->bScreenLockRequest = 0;
        }
    }
    return 0;
}

void CUserInfoList::CheckProjectionStatus(const CScreenInfo* newLayout, const CScreenInfo* oldLayout)
{
    if (!newLayout || !oldLayout)
        return;
    // For example, if user 0x20 was in an old slot and is in no occupied new slot, that user's
    // status goes back to play. Users who only move between slots keep their status.
    for (int i = 0; i < kScreenSlotCount; ++i) {
        if (oldLayout[i].bEmpty)
            continue;
        const uint32_t id = oldLayout[i].UserUniqID;
        bool stays = false;
        for (int j = 0; j < kScreenSlotCount; ++j)
            stays = stays || (!newLayout[j].bEmpty && newLayout[j].UserUniqID == id);
        if (stays)
            continue;
        // A user who has no entry is skipped.
        if (CUserInfo* entry = GetUserInfoByUniqeID(id)) {
            entry->ProjectionStatus = kProjectionStatusPlay;
            ULOG(L"%ls. %ld. User(0x%08x):SetProjectionStatus(Play)",
                 LOG_AT(L"CUserInfoList::CheckProjectionStatus()"), id);
        }
    }
}

int CUserInfoList::UpdateActiveList(uint32_t sequence, const VASK_USER_ID* requester, const VASK_USER_ID_LIST* active,
                                    const VASK_USER_ID_LIST* reserve)
{
    static const wchar_t* kFn = L"CUserInfoList::UpdateActiveList()";
    // This uses the user-list sequence for the staleness test. The accepted sequence is stored in
    // m_nSeqNo instead, so a later user list with the same number is still accepted.
    if (IsOldSequence(sequence, kFn))
        return 1;
    // The requester must be a real user with a nonzero ID, or the result is -1.
    if (!requester || requester->isEmpty || requester->uniqueID == 0) {
        ULOG(L"%ls UserID is Empty!!", kFn);
        return -1;
    }
    CScreenInfo working[kScreenSlotCount];
    if (CreateScreenList(working, active, reserve) != 0) {
        ULOG(L"%ls CreateScreenList Error!!", kFn);
        return -2;
    }
    for (int i = 0; i < kScreenSlotCount; ++i) {
        if (working[i].bEmpty || GetUserInfoByUniqeID(working[i].UserUniqID))
            continue;
        ULOG(L"%ls Add User Info", kFn);
        if (!AppendUser(*requester)) {
            ULOG(L"%ls UserInfo is Nothing!!", kFn);
            return -3;
        }
    }
    // The result goes to the send layout only. The current layout changes only through
    // UpdateUserList.
    for (int i = 0; i < kScreenSlotCount; ++i)
        m_SendScreen[i] = working[i];
    m_nSeqNo = sequence;
    return 0;
}

// ---------------------------------------------------------------------------
// Layouts

int CUserInfoList::InitializeMultiLayout(bool emptyFirstSlot)
{
    // Fails with -1 when no own entry exists, leaving the next layout untouched.
    CUserInfo* own = GetUserInfoMySelf();
    if (!own)
        return -1;
    ResetLayout(m_NextScreen);
    // Slot 0 is the only active slot. It holds this PC unless emptyFirstSlot is set, in which case
    // it keeps slot number 1.
    m_NextScreen[0].bActive = true;
    if (!emptyFirstSlot) {
        m_NextScreen[0].bEmpty = false;
        m_NextScreen[0].UserUniqID = own->UniqID;
    }
    // The flags of the next layout are cleared with it, so a later SetSendMultiLayout sends no
    // compulsion or input-change request.
    m_nNextCompulsionUpdateFlg = 0;
    m_bNextRequestChangeInputSrcLan = false;
    return 0;
}

int CUserInfoList::SetNextMultiLayout(const _TRVENGINE_MULTILAYOUT* request)
{
    static const wchar_t* kFn = L"CUserInfoList::SetNextMultiLayout()";
    // A null request copies the current layout into the next one and clears both of its flags.
    if (!request) {
        for (int i = 0; i < kScreenSlotCount; ++i) {
            m_NextScreen[i] = m_CurrentScreen[i];
            ULOG(L"%ls\tScreen[%d]:bActive:%d, bEmpty:%d, UserUniqID(0x%08x)", kFn, i, m_NextScreen[i].bActive,
                 m_NextScreen[i].bEmpty, m_NextScreen[i].UserUniqID);
        }
        m_nNextCompulsionUpdateFlg = 0;
        m_bNextRequestChangeInputSrcLan = false;
        return 0;
    }
    // The layout is built in a local array, so an error return leaves the next layout untouched.
    CScreenInfo working[kScreenSlotCount];
    // Layout type 0 is an explicit table. It must list exactly kScreenSlotCount screens, or the
    // result is -3.
    if (request->nLayoutType == 0) {
        if (request->nScreenCount != kScreenSlotCount) {
            ULOG(L"%ls ScreenCount Error!!", kFn);
            return -3;
        }
        for (int i = 0; i < kScreenSlotCount; ++i) {
            const _TRVENGINE_MULTILAYOUT_SCREEN& screen = request->screens[i];
            // An empty screen keeps the ID and active flag that the caller gave, without any
            // lookup.
            if (screen.nType == 0) {
                working[i].bEmpty = true;
                working[i].bActive = screen.bActiveFlg != 0;
                working[i].UserUniqID = screen.UserUniqID;
                continue;
            }
            CUserInfo* entry = GetUserInfoByUniqeID(screen.UserUniqID);
            if (!entry) {
                ULOG(L"%ls [%d]UserUniqID(0x%08x) is Nothing!!", kFn, i, screen.UserUniqID);
                return -4;
            }
            // An occupied screen must name a known user (otherwise -4) who is still connected
            // (otherwise -10).
            if (entry->Disconnect) {
                ULOG(L"%ls [%d]UserUniqID(0x%08x) is Disconnect!!", kFn, i, screen.UserUniqID);
                return -10;
            }
            working[i].bEmpty = false;
            working[i].bActive = screen.bActiveFlg != 0;
            working[i].UserUniqID = screen.UserUniqID;
        }
        // Only type 0 takes the compulsion flag from the request. Type 1 leaves the next
        // compulsion flag as it was.
        for (int i = 0; i < kScreenSlotCount; ++i)
            m_NextScreen[i] = working[i];
        m_nNextCompulsionUpdateFlg = request->nCompulsionUpdate;
        m_bNextRequestChangeInputSrcLan = request->bRequestChangeInputSrcLan != 0;
        return 0;
    }
    // Layout type 1 applies an operation to the current layout relative to this PC. Any other type
    // returns -2.
    if (request->nLayoutType != 1) {
        ULOG(L"%ls MultiLayoutType Error!!", kFn);
        return -2;
    }
    const uint32_t own = MySelfUniqID();
    const uint32_t operation = request->nOperation;
    for (int i = 0; i < kScreenSlotCount; ++i)
        working[i] = m_CurrentScreen[i];
    // Operations 0 and 3 first pack the layout, then place this PC unless it is already on screen.
    // It goes into the first empty slot, or into the last slot if all are full. For example, [A,
    // B, empty, empty] gives slot 2, and [A, B, C, D] replaces D.
    if (operation == 0 || operation == 3) {
        SortButtonUILayout(working);
        for (int i = 0; i < kScreenSlotCount; ++i) {
            if (!working[i].bEmpty && working[i].UserUniqID == own)
                break;
            if (working[i].bEmpty || i == kScreenSlotCount - 1) {
                working[i].bEmpty = false;
                working[i].UserUniqID = own;
                break;
            }
        }
    } else if (operation == 4) {
        // Operation 4 takes this PC off the screen, gives its slot back its slot number, then
        // packs the layout.
        for (int i = 0; i < kScreenSlotCount; ++i) {
            if (!working[i].bEmpty && working[i].UserUniqID == own) {
                working[i].bEmpty = true;
                working[i].UserUniqID = static_cast<uint32_t>(i + 1);
                break;
            }
        }
        SortButtonUILayout(working);
    }
    // Operations 0 and 1 activate only this PC's slot. If this PC is not on screen, no slot is
    // active.
    if (operation == 0 || operation == 1) {
        for (auto& slot : working)
            slot.bActive = !slot.bEmpty && slot.UserUniqID == own;
    } else if (operation <= 4) {
        // Operations 2 to 4 activate every occupied slot, or slot 0 when none is occupied.
        // Operations above 4 keep the current active flags.
        int occupied = 0;
        for (auto& slot : working) {
            slot.bActive = !slot.bEmpty;
            occupied += slot.bEmpty ? 0 : 1;
        }
        if (occupied == 0)
            working[0].bActive = true;
        // With two or more occupied slots, slots are activated in pairs (0,1), (2,3), and so on.
        // For example, occupied slots 0, 1 and 2 also activate slot 3.
        if (occupied >= 2) {
            for (int pair = 0; pair < kScreenSlotCount; pair += 2) {
                const bool either = working[pair].bActive || working[pair + 1].bActive;
                working[pair].bActive = working[pair + 1].bActive = either;
            }
        }
    }
    // A change of input source is requested only for operations 0, 1 and 3.
    m_bNextRequestChangeInputSrcLan = operation == 0 || operation == 1 || operation == 3;
    for (int i = 0; i < kScreenSlotCount; ++i)
        m_NextScreen[i] = working[i];
    return 0;
}

int CUserInfoList::SetSendMultiLayout()
{
    static const wchar_t* kFn = L"CUserInfoList::SetSendMultiLayout()";
    // This check only logs the first slot whose user is unknown. The copy below runs whatever it
    // finds.
    for (int i = 0; i < kScreenSlotCount; ++i) {
        if (!m_NextScreen[i].bEmpty && !GetUserInfoByUniqeID(m_NextScreen[i].UserUniqID)) {
            ULOG(L"%ls [%d]UserUniqID(0x%08x) is Nothing!!", kFn, i, m_NextScreen[i].UserUniqID);
            break;
        }
    }
    for (int i = 0; i < kScreenSlotCount; ++i) {
        m_SendScreen[i] = m_NextScreen[i];
        ULOG(L"%ls\tScreen[%d]:bActive:%d, bEmpty:%d, UserUniqID(0x%08x)", kFn, i, m_SendScreen[i].bActive,
             m_SendScreen[i].bEmpty, m_SendScreen[i].UserUniqID);
    }
    // The pending flags move to the send state together with the layout.
    m_nCompulsionUpdateFlg = m_nNextCompulsionUpdateFlg;
    m_bRequestChangeInputSrcLan = m_bNextRequestChangeInputSrcLan;
    return 0;
}

void CUserInfoList::SortButtonUILayout(CScreenInfo* slots)
{
    if (!slots)
        return;
    // Each empty slot takes the next occupied slot after it, which is then emptied under its own
    // slot number. For example, [empty, A, empty, B] becomes [A, B, empty 3, empty 4]. Active
    // flags stay in their slots.
    for (int i = 0; i < kScreenSlotCount; ++i) {
        if (!slots[i].bEmpty)
            continue;
        for (int j = i + 1; j < kScreenSlotCount; ++j) {
            if (slots[j].bEmpty)
                continue;
            slots[i].bEmpty = false;
            slots[i].UserUniqID = slots[j].UserUniqID;
            slots[j].bEmpty = true;
            slots[j].UserUniqID = static_cast<uint32_t>(j + 1);
            break;
        }
    }
}

int CUserInfoList::GetMultiLayoutNormal(const CScreenInfo* slots, uint32_t uniqueID, _TRVENGINE_MULTILAYOUT* record,
                                        uint32_t* size)
{
    static const wchar_t* kFn = L"CUserInfoList::GetMultiLayoutNormal()";
    // A missing size is the only hard error.
    if (!size) {
        ULOG(L"%ls Parameter Error!!", kFn);
        return -1;
    }
    // With no record or too small a buffer, the needed size is written and 1 is returned. Callers
    // use this as a size query.
    if (!record || *size < kTRVEngineMultiLayoutSize) {
        *size = kTRVEngineMultiLayoutSize;
        return 1;
    }
    // After the size is checked, a null layout fails with -1.
    if (!slots)
        return -1;
    record->nSize = kTRVEngineMultiLayoutSize;
    record->nCompulsionUpdate = 0;
    record->UserUniqID = uniqueID;
    record->nLayoutType = 0;
    record->nScreenTableSize = kTRVEngineScreenTableSize;
    record->nScreenCount = kScreenSlotCount;
    // `divisions` counts active slots, including empty ones. `projecting` counts active occupied
    // slots. `others` counts occupied slots that are not this PC, active or not.
    int projecting = 0, divisions = 0, others = 0;
    bool mySelfOnScreen = false, mySelfActive = false;
    for (int i = 0; i < kScreenSlotCount; ++i) {
        _TRVENGINE_MULTILAYOUT_SCREEN& screen = record->screens[i];
        screen.nType = slots[i].bEmpty ? 0 : 1;
        screen.UserUniqID = slots[i].UserUniqID;
        screen.bActiveFlg = slots[i].bActive ? 1 : 0;
        ULOG(L"%ls\tScreen[%d]:nType:%d, UserUniqID(0x%08x), bActiveFlg(%d)", kFn, i, screen.nType, screen.UserUniqID,
             screen.bActiveFlg);
        // An active but empty slot still counts as a screen division.
        if (slots[i].bActive)
            ++divisions;
        if (slots[i].bEmpty)
            continue;
        if (slots[i].bActive)
            ++projecting;
        // Only an occupied slot holding this PC's ID counts as this PC's.
        if (IsMySelfSlot(slots[i])) {
            mySelfOnScreen = true;
            mySelfActive = mySelfActive || slots[i].bActive;
        } else {
            ++others;
        }
    }
    struct Outcome {
        const wchar_t* log;
        uint32_t placement;
        uint8_t othersOnScreen;
        uint32_t state;
    };
    Outcome outcome;
    // The three values written are chosen by the counts. For example, one active slot holding only
    // this PC gives 2, 0, 4, and two active slots with this PC active in one of them give 1, 1, 4.
    if (projecting == 0) {
        outcome = {L"%ls Projecting PC Nothing", 0, 0, 3};
    } else {
        ULOG(L"%ls Projecting PC:%d, ScreenDivisions:%d", kFn, projecting, divisions);
        if (divisions <= 1) {
            if (!mySelfOnScreen)
                outcome = {L"%ls ScreenDivisions:0or1, MySelf:NonScreenArea", 0, 1, 3};
            else if (!mySelfActive)
                outcome = {L"%ls ScreenDivisions:0or1, MySelf:NonActive", 0, 1, 3};
            else if (others == 0)
                outcome = {L"%ls ScreenDivisions:0or1, MySelf:Active, OtherPCProjecting:0", 2, 0, 4};
            else
                outcome = {L"%ls ScreenDivisions:0or1, MySelf:Active, OtherPCProjecting:1 Over", 2, 1, 4};
        } else if (divisions == 2) {
            if (!mySelfOnScreen)
                outcome = {L"%ls ScreenDivisions:2, MySelf:NonScreenArea", 0, 1, 3};
            else if (!mySelfActive)
                outcome = {L"%ls ScreenDivisions:2, MySelf:NonActive", 0, 1, 3};
            else
                outcome = {L"%ls ScreenDivisions:2, MySelf:Active", 1, 1, 4};
        } else {
            if (!mySelfOnScreen)
                outcome = {L"%ls ScreenDivisions:3or4, MySelf:NonScreenArea", 0, 1, 3};
            else
                outcome = {L"%ls ScreenDivisions:3or4, MySelf:Active", 1, 1, 4};
        }
    }
    // The chosen log string takes the function name as its only argument.
    ULOG(outcome.log, kFn);
    record->nMySelfPlacement = outcome.placement;
    record->bOthersOnScreen = outcome.othersOnScreen;
    record->nMySelfScreenState = outcome.state;
    record->bFilled = 1;
    return 0;
}

int CUserInfoList::GetMultiLayout(_TRVENGINE_MULTILAYOUT* record, uint32_t* size, const VASK_USER_ID* requester,
                                  const VASK_USER_ID_LIST* active, const VASK_USER_ID_LIST* reserve)
{
    static const wchar_t* kFn = L"CUserInfoList::GetMultiLayout()";
    uint32_t needed = 0;
    // This gets the record size by calling GetMultiLayoutNormal without a record. Anything other
    // than 1 returns -3.
    if (GetMultiLayoutNormal(nullptr, 0, nullptr, &needed) != 1) {
        ULOG(L"%ls GetMultiLayoutSize Error!!", kFn);
        return -3;
    }
    if (!size) {
        ULOG(L"%ls Parameter Error!!", kFn);
        return -1;
    }
    if (!record || *size < needed) {
        *size = needed;
        return 1;
    }
    // Without a requester and both lists, this returns 0 with the record unwritten.
    if (!requester || !active || !reserve)
        return 0;
    // The layout comes from the projector's lists, not from any stored layout, and is formatted
    // with the requester's ID.
    CScreenInfo working[kScreenSlotCount];
    if (CreateScreenList(working, active, reserve) != 0) {
        ULOG(L"%ls LayoutInfo Error!!", kFn);
        return -2;
    }
    if (GetMultiLayoutNormal(working, requester->uniqueID, record, size) != 0) {
        ULOG(L"%ls GetMultiLayout Error!!", kFn);
        return -3;
    }
    return 0;
}

int CUserInfoList::GetNowActiveScreenCount() const
{
    // Counts active slots in the current layout, including active empty ones.
    return static_cast<int>(std::count_if(m_CurrentScreen, m_CurrentScreen + kScreenSlotCount,
                                          [](const CScreenInfo& slot) { return slot.bActive; }));
}

bool CUserInfoList::IsProjectionMySelf()
{
    // True only when this PC holds an active slot of the current layout.
    for (const auto& slot : m_CurrentScreen)
        if (slot.bActive && IsMySelfSlot(slot))
            return true;
    return false;
}

int CUserInfoList::GetVaskScreenList(VASK_USER_ID_LIST* list, bool activeOnly)
{
    const wchar_t* fn = activeOnly ? L"CUserInfoList::GetVaskActiveList()" : L"CUserInfoList::GetVaskReserveList()";
    const wchar_t* line = activeOnly ? L"%ls\tActiveScreenInfo(%d, %d, %d)" : L"%ls\tReserveScreenInfo(%d, %d, %d)";
    // A null list returns 0. Otherwise records are appended to the list without clearing it first.
    if (!list)
        return 0;
    for (int i = 0; i < kScreenSlotCount; ++i) {
        const CScreenInfo& slot = m_SendScreen[i];
        // The active-only form skips inactive slots, while the reserve form lists every slot.
        if (activeOnly && !slot.bActive)
            continue;
        VASK_USER_ID record;
        // An empty slot, an unknown user or a disconnected user gives an empty record with the
        // slot number. For example, slot 2 holding a disconnected user gives an empty record with
        // ID 3.
        CUserInfo* entry = slot.bEmpty ? nullptr : GetUserInfoByUniqeID(slot.UserUniqID);
        if (!entry || entry->Disconnect) {
            record.isEmpty = true;
            record.uniqueID = static_cast<uint32_t>(i + 1);
        } else {
            entry->GetData(&record);
        }
        ULOG(line, fn, record.isEmpty, record.uniqueID, record.color);
        list->push_back(std::move(record));
    }
    return 0;
}

int CUserInfoList::GetVaskActiveList(VASK_USER_ID_LIST* list) { return GetVaskScreenList(list, true); }

int CUserInfoList::GetVaskReserveList(VASK_USER_ID_LIST* list) { return GetVaskScreenList(list, false); }

// ---------------------------------------------------------------------------
// Records for the engine

int CUserInfoList::GetUserList(_TRVENGINE_USERLIST* record, uint32_t* size)
{
    // The same two-call protocol applies: a null size returns -1, and a missing or small buffer
    // gets the needed size and 1.
    static const wchar_t* kFn = L"CUserInfoList::GetUserList()";
    if (!size) {
        ULOG(L"%ls Parameter Error!!", kFn);
        return -1;
    }
    // With users present, the size is the fixed part plus one user record per entry. With no
    // users, a separate empty size applies.
    const uint32_t count = static_cast<uint32_t>(m_Users.size());
    const uint32_t needed = count ? kTRVEngineUserListFixedSize + kTRVEngineUserInfoSize * count
                                  : kTRVEngineUserListEmptySize;
    if (!record || *size < needed) {
        *size = needed;
        return 1;
    }
    // Size and count are written before the own-entry check, so a -2 result still leaves them set.
    record->nSize = needed;
    record->nUserCount = count;
    ULOG(L"%ls nUserCount:%d", kFn, count);
    CUserInfo* own = GetUserInfoMySelf();
    if (!own) {
        ULOG(L"%ls MySelfInfo is Nothing!!", kFn);
        return -2;
    }
    // User records follow the fixed part; address them by offset, not by the
    // one-element array of the declaration.
    auto* base = reinterpret_cast<uint8_t*>(record) + kTRVEngineUserListFixedSize;
    auto userRecord = [&](uint32_t index) {
        return reinterpret_cast<_TRVENGINE_USERINFO*>(base + static_cast<size_t>(kTRVEngineUserInfoSize) * index);
    };
    auto logRecord = [&](uint32_t index) {
        const _TRVENGINE_USERINFO* user = userRecord(index);
        ULOG(L"%ls\tpUserInfo[%d] : UniqID[0x%0x], Name[%ls], Color[%d], Disconnect[%d], ProjectionStatus[%d]", kFn,
             index, user->UniqID, user->Name, user->Color, user->Disconnect, user->ProjectionStatus);
    };
    // The own entry always goes first, at index 0.
    FillUserRecord(userRecord(0), *own);
    logRecord(0);
    record->ProjectionConfiguration.nSize = kTRVEngineProjectionConfigurationSize;
    // The result of this call is not checked. A moderated mode with an unknown moderator still
    // returns 0 from here.
    GetProjectionConfigurationInfo(&record->ProjectionConfiguration);
    uint32_t written = 1;
    for (auto& entry : m_Users) {
        if (!entry) {
            ULOG(L"%ls UserInfo is Nothing!!", kFn);
            return -2;
        }
        // The other entries follow in list order after the own entry. `written < count` keeps
        // writes within the count records that were sized.
        if (entry.get() == own || written >= count)
            continue;
        FillUserRecord(userRecord(written), *entry);
        logRecord(written);
        ++written;
    }
    return 0;
}

int CUserInfoList::GetUserListInfo(_TRVENGINE_USERLIST_INFO* record, uint32_t* size, bool next)
{
    static const wchar_t* kFn = L"CUserInfoList::GetUserListInfo()";
    if (!size) {
        ULOG(L"%ls Parameter Error!!", kFn);
        return -1;
    }
    uint32_t userListSize = 0;
    // Both parts are sized by calling them without records, which must return 1.
    if (GetUserList(nullptr, &userListSize) != 1) {
        ULOG(L"%ls GetUserListSize Error!!", kFn);
        return -2;
    }
    uint32_t layoutSize = 0;
    if (GetMultiLayoutNormal(nullptr, 0, nullptr, &layoutSize) != 1) {
        ULOG(L"%ls GetMultiLayoutSize Error!!", kFn);
        return -3;
    }
    // The total is the user list, then the layout, plus the extra space of the info record.
    const uint32_t total = userListSize + layoutSize + kTRVEngineUserListInfoExtra;
    if (!record || *size < total) {
        *size = total;
        return 1;
    }
    record->nSize = total;
    // Offsets are relative to the body. The user list starts the body, and the layout follows
    // immediately after it.
    record->nUserListOffset = 0;
    record->nMultiLayoutOffset = userListSize;
    // The body runs on past the record's four declared bytes, into the
    // buffer the caller sized from the total.
    uint8_t* const body = record->data;
    if (GetUserList(reinterpret_cast<_TRVENGINE_USERLIST*>(body), &userListSize) != 0) {
        ULOG(L"%ls GetUserList Error!!", kFn);
        return -4;
    }
    auto* layout = reinterpret_cast<_TRVENGINE_MULTILAYOUT*>(body + record->nMultiLayoutOffset);
    // `next` selects the next layout instead of the current one. The ID is 0 because no requester
    // applies here.
    if (GetMultiLayoutNormal(next ? m_NextScreen : m_CurrentScreen, 0, layout, &layoutSize) != 0) {
        ULOG(L"%ls GetMultiLayout Error!!", kFn);
        return -5;
    }
    // This is read from the current layout even when `next` selected the next one.
    record->bProjectionMySelf = IsProjectionMySelf() ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Block reassembly

int CUserInfoList::RecvShareInformationData(SHARE_INFORMATION_DATA* data, ReceivedBlockSet* received,
                                            const e_u2u_command_free_data_param_sub_packet_info* header,
                                            const uint8_t* bytes, uint32_t length)
{
    static const wchar_t* kFn = L"CUserInfoList::RecvShareInformationData()";
    ULOG(L"%ls. %ld. start", LOG_AT(kFn));
    // Results: -1 for null input or zero length; -2 for zero header fields; -8 for a block longer
    // than the total; -3 for an older sequence; -4 for an allocation failure or a total above the
    // cap; -5 for a bad block number; -6 for a duplicate; -7 for an overflow or a length mismatch;
    // 0 when more blocks are needed; 1 when the data is complete.
    const int result = [&]() -> int {
        if (!data || !received || !header || !bytes || length == 0)
            return -1;
        if (header->nSequence == 0 || header->nTotalSize == 0 || header->nBlockCount == 0)
            return -2;
        if (length > header->nTotalSize)
            return -8;
        // A newer sequence drops the partial buffer and the received set, then starts again. The
        // same sequence continues the current transfer.
        if (data->nSequence > header->nSequence)
            return -3;
        if (data->nSequence < header->nSequence) {
            ULOG(L"%ls. %ld. NewData!!", LOG_AT(kFn));
            delete[] data->pBuffer;
            data->pBuffer = nullptr;
            received->clear();
            data->nSequence = header->nSequence;
            data->nBlockCount = header->nBlockCount;
            data->nTotalSize = header->nTotalSize;
            data->nRecvSize = 0;
            data->nBlockLength = 0;
            // The total comes from another PC: refuse what exceeds the cap as
            // an allocation failure, and start from zeros.
            if (data->nTotalSize <= m_nMaxShareInformationSize)
                data->pBuffer = new (std::nothrow) uint8_t[data->nTotalSize]();
            // With a zero total, later blocks of the same sequence are refused by the buffer check
            // at -7.
            if (!data->pBuffer) {
                data->nTotalSize = 0;
                return -4;
            }
        }
        // Block numbers run from 0 to count - 1 of the count recorded when the sequence started.
        if (header->nBlockNo >= data->nBlockCount)
            return -5;
        // A block that was already received is refused, so nRecvSize counts each block once.
        if (received->count(header->nBlockNo))
            return -6;
        // The sum is computed in 64 bits so it cannot wrap before the comparison.
        if (static_cast<uint64_t>(data->nRecvSize) + length > data->nTotalSize)
            return -7;
        // For example, with a total of 2500 and 3 blocks of 1000, 1000 and 500 bytes, block 0 goes
        // at 0, block 1 at 1000, and the last block at 2500 - 500 = 2000.
        const bool last = header->nBlockNo == data->nBlockCount - 1;
        uint64_t start;
        if (last) {
            // The last block is placed against the end of the buffer, so its offset does not
            // depend on the common block length.
            start = data->nTotalSize - length;
        } else {
            // Every block but the last has the length of the first one received.
            if (data->nBlockLength == 0)
                data->nBlockLength = length;
            else if (data->nBlockLength != length)
                return -7;
            start = static_cast<uint64_t>(data->nBlockLength) * header->nBlockNo;
        }
        // The computed start plus the length must stay within the total.
        if (!data->pBuffer || start + length > data->nTotalSize)
            return -7;
        ULOG(L"%ls. %ld. ReadData(Sequence:%d %d/%d), start:%d, Size:%d", LOG_AT(kFn),
             data->nSequence, header->nBlockNo, data->nBlockCount, static_cast<int>(start), length);
        std::memcpy(data->pBuffer + start, bytes, length);
        data->nRecvSize += length;
        AddThumbnailRecevedBlockNo(received, header->nBlockNo);
        ULOG(L"%ls. %ld. RecvBlockCount:%d", LOG_AT(kFn), static_cast<int>(received->size()));
        // Since block numbers are below the count and duplicates are refused, reaching the count
        // means each block arrived once.
        if (received->size() < data->nBlockCount)
            return 0;
        ULOG(L"%ls. %ld. Complete!!", LOG_AT(kFn));
        delete[] data->pData;
        data->bComplete = true;
        // The finished buffer moves to pData and pBuffer is nulled, so each buffer has one owner.
        // The sequence and the received set are kept, so repeated blocks of it are refused as
        // duplicates.
        data->pData = data->pBuffer;
        data->nDataSize = data->nTotalSize;
        data->pBuffer = nullptr;
        data->nTotalSize = 0;
        return 1;
    }();
    ULOG(L"%ls. %ld. end(%d)", LOG_AT(kFn), result);
    return result;
}

int CUserInfoList::RecvThumbnailData(const e_u2u_command_free_data_param_thumbnail_data* header,
                                     const VASK_USER_ID* sender, const uint8_t* bytes, uint32_t length)
{
    static const wchar_t* kFn = L"CUserInfoList::RecvThumbnailData()";
    ULOG(L"%ls. %ld. start", LOG_AT(kFn));
    // The sender must have an entry. Without one, or with a null header, the result is -1.
    CUserInfo* entry = (header && sender) ? GetUserInfoByUniqeID(sender->uniqueID) : nullptr;
    int result = -1;
    if (entry) {
        ULOG(L"%ls. %ld. UserUniqID:0x%0x, Sequence:%d %d/%d", LOG_AT(kFn), entry->UniqID,
             header->info.nSequence, header->info.nBlockNo, header->info.nBlockCount);
        result = RecvShareInformationData(&entry->ShareInfo, &entry->ReceivedBlocks, &header->info, bytes, length);
        // Only block 0 carries the picture's width and height.
        if (result >= 0 && header->info.nBlockNo == 0) {
            entry->ShareInfo.nWidth = header->nWidth;
            entry->ShareInfo.nHeight = header->nHeight;
            ULOG(L"%ls. %ld. Size:%d, Width:%d, Height:%d", LOG_AT(kFn), length, header->nWidth,
                 header->nHeight);
        }
        // Any error discards the whole thumbnail of this user, including width and height. The
        // next block of any sequence then starts a new transfer.
        if (result < 0)
            entry->ResetThumbnailData();
    }
    ULOG(L"%ls. %ld. end(%d)", LOG_AT(kFn), result);
    return result;
}

// A null set is ignored.
void CUserInfoList::AddThumbnailRecevedBlockNo(ReceivedBlockSet* received, uint32_t blockNo)
{
    if (received)
        received->insert(blockNo);
}

// A null set counts as holding no blocks.
bool CUserInfoList::IsThumbnailRecevedBlockNo(const ReceivedBlockSet* received, uint32_t blockNo) const
{
    return received && received->count(blockNo) != 0;
}
