// Delivery transfers of the multi-user manager: the moderator's control
// requests and their queue, the blocks of a delivery from the master
// projector with their resend requests and time-outs, the announcements and
// control messages of the projector, and the hand-over of completed data to
// the share-information thread.
//
// Locks: the queue and m_session.nDeliveryStatus's transitions under the user-list
// lock; the receive state under the share-information lock on every path;
// where both are needed, user-list lock first. Notices are posted after the
// share-information lock is released.
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskProjectionNotice.h"

using share_information::DeliveryInformation;

namespace {


// Return codes of SetSendRequestDeliveryInformation: the caller is not the moderator, delivery is
// not supported in this session, or a delivery is already under way.
constexpr int kDeliveryNotModerator = -433;
constexpr int kDeliveryNotSupported = -460;
constexpr int kRetDeliveryRunning = -801;
// Error kind, category and cause put into the DeliveryInformation error notices built below, for a
// refused queued request and for a failed or timed-out transfer.
constexpr uint32_t kErrorKindOtherCommand = 5;
constexpr uint32_t kErrorKindTransfer = 3;
constexpr uint32_t kCategoryEngine = 95;
constexpr uint32_t kCauseOtherCommand = 15;

// Yields null both for a null projector and for one that is not a CProjectorTRV10, so every caller
// tests the result before use.
CProjectorTRV10* AsTRV10(CProjector* projector) { return dynamic_cast<CProjectorTRV10*>(projector); }

} // namespace

int32_t CProjectorManagerTRV10::DeliveryTick()
{
    // The tick is cut to 32 bits and read as signed, so it wraps like the receiver's own tick
    // arithmetic.
    auto tick = static_cast<int32_t>(static_cast<uint32_t>(CToolMac::GetTickCount()));
    // kNoTick is reserved by the receiver to mean "no tick recorded", so a real tick that happens
    // to equal it is reported as 0 instead.
    return tick == CTRV10DeliveryReceiver::kNoTick ? 0 : tick;
}

CVaskProjectionClientTRV10* CProjectorManagerTRV10::GetMasterClient()
{
    // Null when there is no master or the master is not a TRV10 projector; resend and control
    // paths treat null as "no one to send to".
    CProjectorTRV10* master = AsTRV10(GetMasterProjector());
    return master ? master->GetVaskProjectionClientTRV10() : nullptr;
}

int CProjectorManagerTRV10::PostDeliveryInformation(const DeliveryInformation& record)
{
    // The notifier is handed a local copy's bytes, kDeliveryInformationSize of them, so the
    // caller's const record itself is never passed on.
    DeliveryInformation copy = record;
    return DeliveryInfoNotifyUI(copy.bytes, share_information::kDeliveryInformationSize);
}

// ------------------------------------------------------------ control requests

uint8_t CProjectorManagerTRV10::SetDeliveryParmission(const _TRVENGINE_CONTROL_DELIVERY* request)
{
    // Null or no permission given yields 0; otherwise bit 0 is always set and bits 1 to 3 follow
    // the three flags, e.g. permissions 1 and 3 give 1|2|8 = 11.
    if (!request || !request->bPermissionGiven)
        return 0;
    return static_cast<uint8_t>(1 | (request->bPermission1 ? 2 : 0) | (request->bPermission2 ? 4 : 0) |
                                (request->bPermission3 ? 8 : 0));
}

// Checks run in a fixed order (moderator, support, null request, idle status), so a non-moderator
// gets kDeliveryNotModerator even for a null request.
int CProjectorManagerTRV10::SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY* request)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_cUInfoList.GetProjectionConfiguration() != kProjectionConfigModeratedByMe)
        return kDeliveryNotModerator;
    if (!m_session.bSupportRWDImageDelivery.load())
        return kDeliveryNotSupported;
    if (!request)
        return -5;
    // Only one request can be pending: queuing moves the status from None to Requested, and any
    // later request is refused until the status returns to None.
    if (m_session.nDeliveryStatus.load() != kDeliveryStateNone) {
        ControllerLog(L"%ls. %ld. Already Delivery Other Command",
                      LOG_AT(L"CProjectorManagerTRV10::SetSendRequestDeliveryInformation"));
        return kRetDeliveryRunning;
    }
    ControllerLog(L"%ls. %ld. SetStatus(Request) ",
                  LOG_AT(L"CProjectorManagerTRV10::SetSendRequestDeliveryInformation"));
    m_session.nDeliveryStatus = kDeliveryStateRequested;
    m_moderatorRequests.deliveryControls.push_back(*request);
    return 0;
}

size_t CProjectorManagerTRV10::GetQueuedDeliveryControlCount()
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    return m_moderatorRequests.deliveryControls.size();
}

// Takes no lock of its own; by the file's lock rule the queue and the status transitions belong
// under the user-list lock, and the share lock taken below nests inside it in the stated order.
int CProjectorManagerTRV10::TakeQueuedDeliveryControl(std::vector<DeliveryInformation>* notices, bool* sent)
{
    *sent = false;
    if (m_moderatorRequests.deliveryControls.empty())
        return 0;
    // The front request is copied and removed before the status test, so a request that is refused
    // is still dropped rather than retried.
    _TRVENGINE_CONTROL_DELIVERY request = m_moderatorRequests.deliveryControls.front();
    m_moderatorRequests.deliveryControls.erase(m_moderatorRequests.deliveryControls.begin());
    // Status other than Requested means another command took over; an error notice is handed back
    // to the caller to post later and *sent stays false.
    if (m_session.nDeliveryStatus.load() != kDeliveryStateRequested) {
        ControllerLog(L"%ls. %ld. Already Delivery Other Command", LOG_AT(L"CProjectorManagerTRV10::NextU2UCmd"));
        notices->push_back(DeliveryInformation::Error(0, kErrorKindOtherCommand, kCategoryEngine, kCauseOtherCommand));
        return 0;
    }
    *sent = true;
    const int result = ControlDelivery(&request);
    // On a send failure the status is left at Requested and the error code is returned.
    if (result != 0)
        return result;
    // Kind 0 starts a delivery and waits for data, recording the start tick and clearing the
    // receive-end flag; every other kind finishes at once, so the status returns to None with an
    // ended notice.
    if (request.nControlKind != 0) {
        ControllerLog(L"%ls. %ld. SetStatus(Non)", LOG_AT(L"CProjectorManagerTRV10::NextU2UCmd"));
        m_session.nDeliveryStatus = kDeliveryStateNone;
        notices->push_back(DeliveryInformation::Status(share_information::kDeliveryEnded));
    } else {
        ControllerLog(L"%ls. %ld. SetStatus(Waiting)", LOG_AT(L"CProjectorManagerTRV10::NextU2UCmd"));
        m_session.nDeliveryStatus = kDeliveryStateWaiting;
        CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
        m_cDelivery.SetStartTick(DeliveryTick());
        m_cDelivery.SetRecvEnd(false);
    }
    return 0;
}

int CProjectorManagerTRV10::ControlDelivery(_TRVENGINE_CONTROL_DELIVERY* request)
{
    ControllerLog(L"%ls. %ld. Start ", LOG_AT(L"CProjectorManagerTRV10::ControlDelivery"));
    if (!request)
        return -2;
    // The master projector, wherever it stands in id order: only the
    // master's session carries delivery control.
    CVaskProjectionClientTRV10* client = GetMasterClient();
    if (!client)
        return -2;
    // Kinds 0 to 7 are the only ones mapped below; anything higher is refused before a command is
    // built.
    if (request->nControlKind > 7)
        return -5;
    const uint8_t permission = SetDeliveryParmission(request);
    unsigned int control = 0;
    uint8_t sentPermission = 0;
    uint8_t kind = 0;
    uint16_t valueA = 0;
    uint16_t valueB = 0;
    uint8_t encryption = 0;
    switch (request->nControlKind) {
    case 0:
        control = 1;
        sentPermission = permission;
        // A start carries the session's current encryption setting along with the permission bits.
        encryption = m_session.bUseRWDShareInformationEncryption.load() ? 1 : 0;
        break;
    case 1:
        control = 2;
        sentPermission = permission;
        // Only kind 1 forwards the two 16-bit values; other kinds send them as 0.
        valueA = request->usValueA;
        valueB = request->usValueB;
        break;
    case 2:
        control = 3;
        sentPermission = permission;
        break;
    // Kinds 3, 4 and 5 send no permission bits; 4 and 5 share control 5 and differ only in the
    // kind field (2 and 1).
    case 3: control = 4; break;
    case 4:
        control = 5;
        kind = 2;
        break;
    case 5:
        control = 5;
        kind = 1;
        break;
    // Kinds 6 and 7 send control 0 and also switch the session's encryption flag, which later
    // starts (kind 0) pick up.
    case 6:
        encryption = 1;
        m_session.bUseRWDShareInformationEncryption = true;
        break;
    default: // 7
        m_session.bUseRWDShareInformationEncryption = false;
        break;
    }
    const int result = client->SendControlDeliveryCommand(control, sentPermission, kind, valueA, valueB, encryption);
    ControllerLog(L"%ls. %ld. end(%d) ", LOG_AT(L"CProjectorManagerTRV10::ControlDelivery"), result);
    return result;
}

// ------------------------------------------------------------ blocks

int CProjectorManagerTRV10::AnalysisDeliveryData(ISessionProjector* projector,
                                                 vask_records::e_command_delivery_data* record,
                                                 VASK_OCTET_STRING* data, bool udp)
{
    // A block without a payload buffer is rejected just like a missing record.
    if (!projector || !record || !data || !data->data)
        return -5;
    CProjector* owner = GetProjector(projector->GetProjectorID());
    // Blocks are taken only from the master projector; any other sender gets -2.
    if (!IsMasterProjector(owner))
        return -2;
    const uint8_t* bytes = data->data;
    uint32_t length = data->length;
    std::vector<unsigned char> plain;
    CProjectorTRV10* trv10 = AsTRV10(owner);
    // Decryption happens only when the record's byte2 is non-zero and the master holds encryption
    // information; otherwise the bytes are used as received.
    if (record->byte2 != 0 && trv10 && trv10->IsEncryptInfo()) {
        ControllerLog(L"%ls. %ld. Run Decrypt !!", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
        // DecryptData is given a private copy of the payload, and on success the block is read
        // from its output instead of the received buffer.
        plain.assign(bytes, bytes + length);
        unsigned char* out = nullptr;
        int outLength = 0;
        if (trv10->DecryptData(plain.data(), length, &out, &outLength) != 0 || !out || outLength < 0) {
            ControllerLog(L"%ls. %ld. Decrypt Error!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
            return -2;
        }
        bytes = out;
        length = static_cast<uint32_t>(outLength);
        ControllerLog(L"%ls. %ld. DataSize:%d", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"), outLength);
    }
    bool participant = false;
    uint32_t cap = 0;
    {
        // Configuration and size cap are read under the user-list lock, which is released before
        // the share lock is taken, so the two are not held together here.
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        participant = m_cUInfoList.GetProjectionConfiguration() == kProjectionConfigModeratedByOther;
        cap = m_cUInfoList.GetMaxShareInformationSize();
    }
    CTRV10DeliveryReceiver::BlockOutcome outcome;
    std::vector<uint32_t> resend;
    uint32_t sequence = 0;
    {
        CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
        // The same cap as thumbnails and shared information of other users.
        m_cDelivery.SetMaxTotalSize(cap);
        outcome = m_cDelivery.ReceiveBlock(record->word[0], record->word[1], record->word[2], record->word[3],
                                           record->byte1, bytes, length, udp, participant, DeliveryTick());
        // The pending resend list is taken only when a master client exists, so it is not consumed
        // when there is nowhere to send the requests.
        if (outcome.requestResend && GetMasterClient())
            resend = m_cDelivery.TakeResendRequest();
        sequence = m_cDelivery.GetSequenceNo();
    }
    // A new transfer is announced only when this side is not a participant under another
    // moderator, and only after the share lock is released.
    if (outcome.newTransfer && !participant) {
        ControllerLog(L"%ls. %ld. Notify DeliveryStart!", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
        m_session.nDeliveryStatus = kDeliveryStateReceiving;
        PostDeliveryInformation(DeliveryInformation::Status(share_information::kDeliveryStarted));
    }
    // Requests are sent outside the lock, with the sequence number read together with the list.
    SendResendRequests(sequence, resend);
    return outcome.result;
}

void CProjectorManagerTRV10::SendResendRequests(uint32_t sequence, const std::vector<uint32_t>& blocks)
{
    // An empty list sends nothing and does not look up the master.
    if (blocks.empty())
        return;
    CVaskProjectionClientTRV10* client = GetMasterClient();
    if (!client) {
        ControllerLog(L"%ls. %ld. Master Projector Nothing!!",
                      LOG_AT(L"CProjectorManagerTRV10::RequestResendDeliverData"));
        return;
    }
    // Each missing block gets its own get-data command, all with the same sequence number.
    for (uint32_t block : blocks) {
        ControllerLog(L"%ls. %ld. Request(%d %d)",
                      LOG_AT(L"CProjectorManagerTRV10::RequestResendDeliverData"), sequence, block);
        client->SendGetDeliveryDataCommand(sequence, block);
    }
}

void CProjectorManagerTRV10::RequestResendDeliverData()
{
    std::vector<uint32_t> blocks;
    uint32_t sequence = 0;
    {
        // Both the master check and the taking of the list happen under the share lock; with no
        // master the pending list stays in the receiver.
        CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
        if (!GetMasterClient()) {
            ControllerLog(L"%ls. %ld. Master Projector Nothing!!",
                          LOG_AT(L"CProjectorManagerTRV10::RequestResendDeliverData"));
            return;
        }
        blocks = m_cDelivery.TakeResendRequest();
        sequence = m_cDelivery.GetSequenceNo();
    }
    SendResendRequests(sequence, blocks);
}

void CProjectorManagerTRV10::CheckTimeoutDelivery()
{
    CTRV10DeliveryReceiver::TimeoutOutcome outcome;
    std::vector<uint32_t> resend;
    uint32_t sequence = 0;
    {
        // Both locks are held here, user-list first, because a time-out changes the session status
        // as well as the receive state.
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        {
            CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
            outcome = m_cDelivery.CheckTimeoutDelivery(DeliveryTick());
            if (outcome.requestResend && GetMasterClient())
                resend = m_cDelivery.TakeResendRequest();
            sequence = m_cDelivery.GetSequenceNo();
        }
        if (outcome.transferTimedOut)
            m_session.nDeliveryStatus = kDeliveryStateNone;
    }
    SendResendRequests(sequence, resend);
    // Notices go up only after both locks are released; a transfer that timed out after all its
    // data arrived ends normally, otherwise the end is reported as a transfer error.
    if (outcome.transferTimedOut)
        PostDeliveryInformation(outcome.endedComplete
                                    ? DeliveryInformation::Status(share_information::kDeliveryEnded)
                                    : DeliveryInformation::Error(0, kErrorKindTransfer, kCategoryEngine, 0));
}

// ------------------------------------------------------------ announcements and control messages

int CProjectorManagerTRV10::AnalysisNotifyDeliveryData(ISessionProjector* projector,
                                                       vask_records::e_command_notify_delivery* record)
{
    // Announcements, like blocks, are accepted only from the master projector.
    if (!projector || !record)
        return -5;
    if (!IsMasterProjector(GetProjector(projector->GetProjectorID())))
        return -2;
    const uint32_t sequence = record->word1;
    const uint32_t totalSize = record->word2;
    const uint32_t blockCount = record->word3;
    const uint8_t operation = record->byte;
    const uint32_t category = record->word4;
    const uint32_t cause = record->word5;
    ControllerLog(L"%ls. %ld. Operation:%d", LOG_AT(L"CProjectorManagerTRV10::AnalysisNotifyDeliveryData"), operation);
    std::vector<DeliveryInformation> due;
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        // The share lock is taken while the user-list lock is still held, in the order the file
        // requires.
        const bool participant = m_cUInfoList.GetProjectionConfiguration() == kProjectionConfigModeratedByOther;
        CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
        m_cDelivery.SetMaxTotalSize(m_cUInfoList.GetMaxShareInformationSize());
        // Ending a transfer always clears the receiver and returns the status to None together.
        auto endTransfer = [&] {
            m_cDelivery.EndTransfer();
            m_session.nDeliveryStatus = kDeliveryStateNone;
        };
        switch (operation) {
        // Operation 1 announces a transfer: the receiver is set up from the sequence, total size
        // and block count, with the type still unknown.
        case 1: {
            bool isNew = false;
            const int init = m_cDelivery.InitializeDeliveryData(true, sequence, totalSize, blockCount, 0, 0,
                                                                e_RecvDeliveryTypeUnknown, &isNew, DeliveryTick());
            // A refused announcement starts nothing and announces nothing.
            if (init >= 0 && !participant) {
                due.push_back(DeliveryInformation::Status(share_information::kDeliveryStarted));
                m_session.nDeliveryStatus = kDeliveryStateReceiving;
            }
            break;
        }
        // Operation 2 ends a transfer; a participant under another moderator ignores it entirely.
        case 2:
            if (participant)
                break;
            if (m_session.nDeliveryStatus.load() != kDeliveryStateReceiving) {
                // Not receiving and the same sequence means this end was already handled, so
                // nothing is posted and the receiver is not touched.
                if (sequence == m_cDelivery.GetSequenceNo()) {
                    ControllerLog(L"%ls. %ld. NonDelivery Status!!(Already SeqNo)",
                        LOG_AT(L"CProjectorManagerTRV10::AnalysisNotifyDeliveryData"));
                    break;
                }
                due.push_back(DeliveryInformation::Error(0, kErrorKindTransfer, kCategoryEngine, 0));
            } else if (sequence != m_cDelivery.GetSequenceNo() || m_cDelivery.IsReceiving()) {
                ControllerLog(L"%ls. %ld. NonDelivery Status!!",
                              LOG_AT(L"CProjectorManagerTRV10::AnalysisNotifyDeliveryData"));
                due.push_back(DeliveryInformation::Error(0, kErrorKindTransfer, kCategoryEngine, 0));
            } else {
                due.push_back(DeliveryInformation::Status(share_information::kDeliveryEnded));
            }
            endTransfer();
            break;
        // Operations 3 and 4 report an error from the projector; the notice's first field is 0 for
        // 3 and 1 for 4, and the kind is derived from category and cause.
        case 3:
        case 4:
            ControllerLog(L"%ls. %ld. Category:%d, Cause:%d",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisNotifyDeliveryData"), category, cause);
            // If the sequence matches and nothing is still being received, the transfer already
            // ended and the error is only logged.
            if (sequence != m_cDelivery.GetSequenceNo() || m_cDelivery.IsReceiving()) {
                due.push_back(DeliveryInformation::Error(
                    operation == 3 ? 0 : 1, share_information::DeliveryErrorKindFromProjector(category, cause),
                    category, cause));
                endTransfer();
            } else {
                ControllerLog(L"%ls. %ld. Already End", LOG_AT(L"CProjectorManagerTRV10::AnalysisNotifyDeliveryData"));
            }
            break;
        default: break;
        }
    }
    // Collected notices are posted after both locks are released.
    for (const DeliveryInformation& notice : due)
        PostDeliveryInformation(notice);
    return 0;
}

int CProjectorManagerTRV10::AnalysisControlDelivery(ISessionProjector* projector,
                                                    vask_records::e_command_control_delivery* record)
{
    if (!projector || !record)
        return -5;
    if (!IsMasterProjector(GetProjector(projector->GetProjectorID())))
        return -2;
    uint32_t kind = 0;
    // The record's sequenceNumber field selects the notice kind: 2, 3 and 4 map to 1, 2 and 3; any
    // other value is refused and nothing is cleared.
    switch (record->sequenceNumber) {
    case 2: kind = 1; break;
    case 3: kind = 2; break;
    case 4: kind = 3; break;
    default: return -5;
    }
    {
        CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
        // Any partial receive state is dropped before the notice goes up.
        m_cDelivery.ClearDeliveryInfo(false);
    }
    // Only kind 1 carries the two 16-bit values; the other kinds send zeros.
    const bool withValues = kind == 1;
    share_information::ShareInformationNotice notice(kind, record->byte1, withValues ? record->half2 : 0,
                                                     withValues ? record->half3 : 0, 0, nullptr, 0);
    CallbackMessage(e_NotifyDeliveryInformation, notice.bytes, share_information::kShareInformationNoticeSize);
    return 0;
}

// ------------------------------------------------------------ hand-over to the share-information thread

int CProjectorManagerTRV10::GetDeliveryData(_SHARE_INFORMATION_MGR_DATA* item)
{
    CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    // The item is filled under the share lock so the receiver cannot change while it is copied
    // out.
    return m_cDelivery.GetDeliveryData(item);
}

int CProjectorManagerTRV10::DeliveryNotifyUI(_SHARE_INFORMATION_MGR_DATA* item)
{
    ControllerLog(L"%ls. %ld. start", LOG_AT(L"CProjectorManagerTRV10::DeliveryNotifyUI"));
    // The notice points at the item's own data and length; no copy of the payload is made here.
    share_information::ShareInformationNotice notice(share_information::kNoticeKindDeliveryData, item->ucFlags, 0,
                                                     0, item->nLength, item->pData,
                                                     share_information::kInformationTypeDelivery);
    ControllerLog(L"%ls. %ld. Callback(e_NotifyDeliveryInformation(e_ShareInformationTypeDelivery))",
        LOG_AT(L"CProjectorManagerTRV10::DeliveryNotifyUI"));
    CallbackMessage(e_NotifyDeliveryInformation, notice.bytes, share_information::kShareInformationNoticeSize);
    ControllerLog(L"%ls. %ld. end", LOG_AT(L"CProjectorManagerTRV10::DeliveryNotifyUI"));
    return 0;
}

int CProjectorManagerTRV10::ShareInformationNotify(_e_ShareInformationNotifyPhase* phase, int* index,
                                                   _SHARE_INFORMATION_MGR_DATA* item)
{
    if (!phase || !index || !item)
        return -1;
    // The delivery phase checks for delivery data once, then always moves to the thumbnail phase
    // at index 0 for the next call.
    if (*phase == e_ShareInformationNotifyPhaseDelivery) {
        const int taken = GetDeliveryData(item);
        *phase = e_ShareInformationNotifyPhaseThumbnail;
        *index = 0;
        // If delivery data was taken, it alone is notified in this call; otherwise the same call
        // goes on to look for a thumbnail.
        if (taken == 0)
            return DeliveryNotifyUI(item);
    } else if (*phase != e_ShareInformationNotifyPhaseThumbnail) {
        return -1;
    }
    const int found = GetThumbnailData(index, item);
    // A negative thumbnail result is returned without notifying the UI.
    if (found < 0)
        return found;
    ThumbnailNotifyUI(item);
    return found;
}

void CProjectorManagerTRV10::StartShareInformationThread()
{
    // The thread is started before the receiver is cleared; the clearing happens under the share
    // lock.
    m_cShareInfomationMgr.StartThread(this);
    CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    m_cDelivery.ClearDeliveryInfo(true);
}

void CProjectorManagerTRV10::EndShareInformationThread()
{
    // The thread is ended first, then any leftover receive state is discarded under the share
    // lock.
    m_cShareInfomationMgr.EndThread();
    CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    m_cDelivery.ClearDeliveryInfo(true);
}

bool CProjectorManagerTRV10::StillRunning()
{
    // Both the base state and the thread state are queried before combining them, so neither call
    // is skipped.
    const bool base = CProjectorManagerNetwork::StillRunning();
    const bool thread = m_cShareInfomationMgr.StillRunning();
    // A session's end still being told counts: every notice of the session
    // goes up before the all-ended one.
    return base || thread || m_sessionEnd.IsTelling();
}

#undef DELIVERY_FUNCTION
