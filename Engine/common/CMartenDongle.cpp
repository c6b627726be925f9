/*
 * Drives a USB or pseudo projection dongle over a control channel of fixed-size messages. Create
 * makes one process-wide instance by connection type, and Initialize finds and opens the device,
 * starts receiving and pairs. Requests go out under a RequestScope that serialises them on the
 * send mutex. WaitForAnswer then polls AnswerState until the receive side, entering at
 * AnalysisRecvCtrlDeviceData and HandleMessage, has recorded the reply in the shared state under
 * gSYNCRO_MARTEN_DONGLE. The same receive path fills the Vask ring read by RecvVaskCmd and sets
 * the flow state that SendImagePcon waits on. Callbacks are copied under the lock and called
 * without it.
 */
#include "Engine/common/CMartenDongle.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/ByteReader.h"
#include "Base/ByteWriter.h"
#include "Engine/common/ControllerLog.h"
#include "Engine/Mac/CommonMac/CMartenDonglePseudo.h"
#include "Engine/Mac/CommonMac/CMartenDongleReallyMac.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/SyncroMCFD.h"

using namespace marten;

// Create returns early while this is set, and Destroy swaps it to null, so only one caller deletes
// the object.
std::atomic<CMartenDongle*> CMartenDongle::instance{nullptr};
// The connection type passed to the last Create that found no instance, recorded even when
// creation failed.
std::atomic<int> CMartenDongle::m_nFindMode{0};

namespace {

constexpr int kConnectTypeUsbDongle = 3;
constexpr int kConnectTypePseudoDongle = 4;

// Engine milliseconds since `start`, never negative.
uint64_t ElapsedSince(uint64_t start)
{
    const uint64_t now = CToolMac::GetTickCount();
    // A clock reading earlier than start gives 0 instead of wrapping round to a huge value.
    return now > start ? now - start : 0;
}

// Guards against a clock that does not move: a wait of `limitMs` in
// `stepMs` sleeps ends after this many rounds whatever the clock says.
constexpr uint64_t RoundCap(uint64_t limitMs, unsigned int stepMs)
{
    // Worked through for a request: 5000 / 16 = 312, so 4 * 312 + 4 = 1252 rounds, about four
    // times the nominal wait in sleeps alone.
    return 4 * (limitMs / stepMs) + 4;
}

// One wait of a request for its 5000 ms, polled every 16 ms.
class RequestWait {
public:
    explicit RequestWait(uint64_t start) : m_start(start) {}
    bool Expired() const
    {
        // Checked after each attempt and before the pause, so every wait makes at least one
        // attempt.
        return ElapsedSince(m_start) > kRequestTimeoutMs || m_rounds >= RoundCap(kRequestTimeoutMs, kRequestPollMs);
    }
    void Pause()
    {
        ++m_rounds;
        CToolMac::Sleep(kRequestPollMs);
    }

private:
    uint64_t m_start;
    uint64_t m_rounds = 0;
};

// Clears secret bytes in a way the compiler keeps.
void WipeBytes(void* data, size_t size)
{
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

// Bytes of the payload record the handler of a message reads; 0 when the
// handler reads none of its own (unknown ids, Vask data).
size_t HandlerRecordSize(uint32_t commandId)
{
    // AnalysisRecvCtrlDeviceData requires this many bytes after the header before dispatching, so
    // the handlers' fixed-size reads stay inside the delivered buffer.
    switch (commandId) {
    case _e_MartenCtrlCmd_DongleInfoReply: return kDongleInfoSize;
    case _e_MartenCtrlCmd_PairingStatusNotify: return kPairingStatusSize;
    case _e_MartenCtrlCmd_VaskOpenReply:
    case _e_MartenCtrlCmd_VaskCloseReply:
    case _e_MartenCtrlCmd_VaskSendReply:
    case _e_MartenCtrlCmd_VaskReceiveNotify: return kResultCodeRecordSize;
    case _e_MartenCtrlCmd_PconOpenReply:
    case _e_MartenCtrlCmd_PconCloseReply:
    case _e_MartenCtrlCmd_PconSendNotify: return kPconReplyRecordSize;
    case _e_MartenCtrlCmd_DongleResetReply: return kResetReplySize;
    case _e_MartenCtrlCmd_VideoFlowControl: return kFlowControlSize;
    default: return 0;
    }
}

// Whether a request waits for an answer from the dongle.
bool AwaitsAnswer(uint32_t commandId)
{
    // Requests not listed here (pairing, pass phrase, LED, audio) count as done once written.
    switch (commandId) {
    case _e_MartenCtrlCmd_RequestDongleInfo:
    case _e_MartenCtrlCmd_VaskOpenRequest:
    case _e_MartenCtrlCmd_VaskCloseRequest:
    case _e_MartenCtrlCmd_VaskSendRequest:
    case _e_MartenCtrlCmd_PconOpenRequest:
    case _e_MartenCtrlCmd_PconCloseRequest:
    case _e_MartenCtrlCmd_DongleResetRequest: return true;
    default: return false;
    }
}

bool IsResult(int32_t value)
{
    // Any other value makes the handler reject the message with -3.
    return value == kResultSuccess || value == kResultFailure;
}

} // namespace

// One request, or one fragmented Vask send, at a time: concurrent requests of
// one kind would share one answer state. Access errors met while the lock is
// held are reported once it has been released, so an error callback that
// calls back into the link cannot deadlock.
class CMartenDongle::RequestScope {
public:
    // Taken for the whole request, write and answer wait included, so the next request starts only
    // after this one's answer state has been read.
    explicit RequestScope(CMartenDongle& link) : m_link(link) { pthread_mutex_lock(&gSYNCRO_MARTEN_DONGLE_SEND); }
    ~RequestScope()
    {
        pthread_mutex_unlock(&gSYNCRO_MARTEN_DONGLE_SEND);
        for (int i = 0; i < m_pendingErrors; ++i)
            m_link.NotifyDeviceAccessError(0, nullptr, 0);
    }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    void NoteAccessError() { ++m_pendingErrors; }

private:
    CMartenDongle& m_link;
    int m_pendingErrors = 0;
};

CMartenDongle::CMartenDongle() = default;
CMartenDongle::~CMartenDongle() = default;

// ---------------------------------------------------------------- lifecycle

bool CMartenDongle::Create(int connectType)
{
    // An existing instance makes this a success without touching the recorded find mode.
    if (instance.load())
        return true;
    // Any other connection type makes no object, still reports success and records the type.
    bool made = true;
    if (connectType == kConnectTypeUsbDongle) {
        // Success is judged by whether the call left an instance behind.
        CMartenDongleReallyMac::Create();
        made = instance.load() != nullptr;
    } else if (connectType == kConnectTypePseudoDongle) {
        made = CMartenDonglePseudo::Create();
    }
    // Recorded even when creation failed.
    m_nFindMode = connectType;
    return made;
}

CMartenDongle* CMartenDongle::GetInstance()
{
    return instance.load();
}

void CMartenDongle::Destroy()
{
    // A second concurrent Destroy gets null, and deleting null does nothing.
    CMartenDongle* object = instance.exchange(nullptr);
    delete object;
}

int CMartenDongle::GetFindMode()
{
    return m_nFindMode.load();
}

int CMartenDongle::Initialize(bool, _MARTEN_INFO* info, CallbackMartenNwInfo pairing, void* pairingContext,
                              CallbackMartenError error, void* errorContext, CallbackMartenDisconnect disconnect,
                              void* disconnectContext)
{
    static const wchar_t kName[] = L"CMartenDongle::Initialize()";
    if (!instance.load()) {
        // -2 means no instance or the receive thread failed to start; -17 means a device or
        // request step failed.
        DLOG(L"%ls Instance is Empty!!", kName);
        return -2;
    }
    {
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        // Stored first, but the error callback fires only once the phase is 0 below; failures
        // before that are only returned.
        m_callbacks = Callbacks{pairing, pairingContext, error, errorContext, disconnect, disconnectContext};
    }
    if (!FindDevice(info)) {
        DLOG(L"%ls Find Device Error!!", kName);
        return -17;
    }
    if (ConnectCtrlDevice() < 0) {
        DLOG(L"%ls Connect Device Error!!", kName);
        return -17;
    }
    if (StartRecvCtrlDeviceProcessing() < 0) {
        DLOG(L"%ls Start Thread Error!!", kName);
        return -2;
    }
    if (RequestDongleInfo() < 0) {
        DLOG(L"%ls Query Dongle Version Error!!", kName);
        return -17;
    }
    LEDControlPhaseNotify(_e_MartenLedPhaseNotifys_Init);
    // From here NotifyDeviceAccessError passes errors on to the error callback, and the receive
    // side accepts every message kind if it was limited to dongle-info replies while the phase was
    // -1.
    m_stCtrlParams.initialize.phase = 0;
    if (RequestPairingConnection() < 0) {
        DLOG(L"%ls PairingConnection Dongle Error!!", kName);
        return -17;
    }
    return 0;
}

int CMartenDongle::UnInitialize()
{
    static const wchar_t kName[] = L"CMartenDongle::UnInitialize()";
    if (!instance.load()) {
        DLOG(L"%ls Instance is Empty!!", kName);
        return -2;
    }
    {
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        // Cleared first, so failures during the teardown below reach no callback; they are only
        // logged, and 0 is returned.
        m_callbacks = Callbacks{};
    }
    DisconnectAudioPcon();
    DisconnectImagePcon();
    DisconnectVask();
    LEDControlPhaseNotify(_e_MartenLedPhaseNotifys_Init);
    if (RequestDongleReset() < 0)
        DLOG(L"%ls UnInitialize Dongle Error!!", kName);
    if (EndRecvCtrlDeviceProcessing() < 0)
        DLOG(L"%ls End Thread Error!!", kName);
    if (DisconnectCtrlDevice() < 0)
        DLOG(L"%ls Disconnect Device Error!!", kName);
    // This must stay the last step: after it, this object may no longer exist.
    Destroy(); // deletes this object when it is the process's one
    return 0;
}

// ---------------------------------------------------------------- requests

int CMartenDongle::SendRequest(RequestScope& scope, uint32_t commandId, const void* payload, uint32_t payloadLength)
{
    // Zeroed so that the unused payload bytes go out as 0; callers keep payloadLength within
    // message.payload.
    dongle_ctrl_command message{};
    message.reportId = kReportId128;
    message.commandId = commandId;
    message.payloadLength = payloadLength;
    if (payloadLength)
        std::memcpy(message.payload, payload, payloadLength);
    const int result = SendCtrlDevice(scope, &message, true, MessageSizeOfReportId(kReportId128));
    // Only the copied bytes are wiped, because pass phrases and stream keys pass through this
    // copy.
    WipeBytes(message.payload, payloadLength);
    return result;
}

int CMartenDongle::SendCtrlDevice(RequestScope& scope, dongle_ctrl_command* message, bool waitForWrite,
                                  unsigned long size)
{
    static const wchar_t kName[] = L"CMartenDongle::SendCtrlDevice()";
    // One start serves both the write wait and the answer wait, so the whole request, from before
    // Send to the reply, shares one time window.
    const uint64_t start = CToolMac::GetTickCount();
    if (Send(message, size) < 0) {
        DLOG(L"%ls Send Error!!!", kName);
        scope.NoteAccessError();
        return -3;
    }
    int result = 0;
    if (waitForWrite) {
        for (RequestWait wait(start);; wait.Pause()) {
            int written = 0;
            const int state = GetSendResult(&written);
            // 1 means the write completed and `written` holds its byte count; 0 keeps polling.
            if (state == 1) {
                result = written;
                break;
            }
            if (state < 0) {
                scope.NoteAccessError();
                DLOG(L"%ls Send Complete Error!!!", kName);
                break;
            }
            if (wait.Expired()) {
                DLOG(L"%ls Time Out ulStart[%lu], ulNow[%lu]", kName, static_cast<unsigned long>(start),
                     static_cast<unsigned long>(CToolMac::GetTickCount()));
                m_stCtrlParams.vask.lastErrCode = kLastErrorTimeout;
                DLOG(L"%ls Send Complete Error!!!", kName);
                // The time-out is recorded as the Vask channel's last error whatever the request
                // was.
                return -2;
            }
        }
    }
    uint32_t kind = 0;
    // For these two requests the first little-endian 32-bit payload field is the channel kind,
    // which AnswerState needs to pick the audio or image status.
    if (message->commandId == _e_MartenCtrlCmd_PconOpenRequest ||
        message->commandId == _e_MartenCtrlCmd_PconCloseRequest) {
        ByteReader reader(message->payload, sizeof(message->payload));
        kind = reader.u32le();
    }
    const int answer = WaitForAnswer(message->commandId, start, kind);
    if (answer < 0) {
        result = answer;
        DLOG(L"%ls Send Reply Error!!! [%d]", kName, answer);
    }
    // The bytes written (0 when the write was not awaited), or the answer wait's negative code.
    return result;
}

// Returns 1 for a good answer, -1 for a failed one and 0 while none has arrived; unknown ids count
// as answered.
int CMartenDongle::AnswerState(uint32_t commandId, uint32_t kind)
{
    static const wchar_t kName[] = L"CMartenDongle::WaitForAnswer()";
    switch (commandId) {
    case _e_MartenCtrlCmd_RequestDongleInfo: {
        dongle_ctrl_command_dongle_info info;
        {
            CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
            info = m_stCtrlParams.dongleInfo;
        }
        static const dongle_ctrl_command_dongle_info kEmpty{};
        // The reply counts as arrived once the stored dongle info differs from all zero bytes.
        if (std::memcmp(&info, &kEmpty, sizeof info) == 0)
            return 0;
        DLOG(L"%ls Dongle Version Info:Version", kName);
        g_pPrjControllerLog->Dump(info.version, sizeof info.version);
        DLOG(L"%ls Dongle Version Info:SubVersion", kName);
        g_pPrjControllerLog->Dump(info.subVersion, sizeof info.subVersion);
        return 1;
    }
    case _e_MartenCtrlCmd_VaskOpenRequest:
    case _e_MartenCtrlCmd_VaskCloseRequest: {
        const bool open = commandId == _e_MartenCtrlCmd_VaskOpenRequest;
        const int status = m_stCtrlParams.vask.tcpStatus;
        // ConnectVask sets the status to closed before opening, so only a reply can move it to the
        // target or the failed state.
        if (status == (open ? kChannelOpen : kChannelClosed))
            return 1;
        if (status == (open ? kChannelOpenFailed : kChannelCloseFailed)) {
            DLOG(open ? L"%ls Connect Error" : L"%ls Disconnect Error", kName);
            return -1;
        }
        DLOG(L"%ls eVaskStatus[%d]", kName, status);
        return 0;
    }
    case _e_MartenCtrlCmd_VaskSendRequest: {
        const int response = m_stCtrlParams.vask.tcpSendResponse;
        // SendVaskCmd sets -1 before each fragment; the reply sets 0 for success or 1 for failure,
        // and any other value keeps the wait going.
        if (response == 0)
            return 1;
        if (response == 1) {
            DLOG(L"%ls Send Error", kName);
            return -1;
        }
        if (response != -1)
            DLOG(L"%ls eSendResponse[%d]", kName, response);
        return 0;
    }
    case _e_MartenCtrlCmd_PconOpenRequest:
    case _e_MartenCtrlCmd_PconCloseRequest: {
        const bool open = commandId == _e_MartenCtrlCmd_PconOpenRequest;
        const int status =
            kind == _e_MartenPconKind_Audio ? m_stPconAudioParams.status.load() : m_stPconImageParams.status.load();
        if (status == (open ? kChannelOpen : kChannelClosed))
            return 1;
        if (status == (open ? kChannelOpenFailed : kChannelCloseFailed)) {
            DLOG(open ? L"%ls PCON(%d) Connect Error" : L"%ls PCON(%d) Disconnect Error", kName,
                 static_cast<int>(kind));
            return -1;
        }
        DLOG(L"%ls ePconStatus(%d)[%d]", kName, static_cast<int>(kind), status);
        return 0;
    }
    case _e_MartenCtrlCmd_DongleResetRequest: {
        // RequestDongleReset clears this flag before sending, so only a reply to this request is
        // taken.
        if (!m_stCtrlParams.initialize.resetReplyReceived)
            return 0;
        const int response = m_stCtrlParams.initialize.dongleResetResponse;
        if (response == 0)
            return 1;
        if (response == 1) {
            DLOG(L"%ls Dongle Reset Error result=%d", kName, response);
            return -1;
        }
        DLOG(L"%ls eInitStatus[%d]", kName, response);
        return 0;
    }
    default:
        return 1;
    }
}

int CMartenDongle::WaitForAnswer(uint32_t commandId, uint64_t start, uint32_t kind)
{
    static const wchar_t kName[] = L"CMartenDongle::WaitForAnswer()";
    // Requests that await no answer return 0 at once.
    if (!AwaitsAnswer(commandId))
        return 0;
    for (RequestWait wait(start);; wait.Pause()) {
        const int state = AnswerState(commandId, kind);
        // 1 maps to 0, -1 to -3, and the time-out to -2 with the Vask last error set.
        if (state > 0)
            return 0;
        if (state < 0)
            return -3;
        if (wait.Expired()) {
            DLOG(L"%ls Time Out!!!", kName);
            m_stCtrlParams.vask.lastErrCode = kLastErrorTimeout;
            return -2;
        }
    }
}

int CMartenDongle::RequestDongleInfo()
{
    RequestScope scope(*this);
    return SendRequest(scope, _e_MartenCtrlCmd_RequestDongleInfo, nullptr, 0);
}

int CMartenDongle::RequestPairingConnection()
{
    RequestScope scope(*this);
    return SendRequest(scope, _e_MartenCtrlCmd_RequestPairingConnection, nullptr, 0);
}

void CMartenDongle::GetPairingConnectionStatus()
{
    RequestScope scope(*this);
    SendRequest(scope, _e_MartenCtrlCmd_GetPairingConnectionStatus, nullptr, 0);
}

void CMartenDongle::SettingPassPhraseInfo(wchar_t* passPhrase)
{
    if (!passPhrase)
        return;
    // The first 16 characters as they lie in memory, never past the
    // terminator of a shorter text; the rest stays zero.
    uint8_t payload[kPassPhrasePayloadSize] = {};
    const size_t characters =
        std::min(wcsnlen(passPhrase, kPassPhraseCopySize / sizeof(wchar_t)), kPassPhraseCopySize / sizeof(wchar_t));
    std::memcpy(payload, passPhrase, characters * sizeof(wchar_t));
    {
        RequestScope scope(*this);
        SendRequest(scope, _e_MartenCtrlCmd_SettingPassPhraseInfo, payload, sizeof payload);
    }
    // Wiped again after the scope closes, because SendRequest wiped only its own copy of the
    // phrase.
    WipeBytes(payload, sizeof payload);
}

void CMartenDongle::LEDControl(_e_MartenLedStatus status)
{
    DLOG(L"%ls Status:%d", L"CMartenDongle::LEDControl()", static_cast<int>(status));
    // The result is dropped; LED requests await no answer.
    SendValueRequest(_e_MartenCtrlCmd_LEDControl, status);
}

void CMartenDongle::LEDControlPhaseNotify(_e_MartenLedPhaseNotifys phase)
{
    DLOG(L"%ls Phase:%d", L"CMartenDongle::LEDControlPhaseNotify()", static_cast<int>(phase));
    SendValueRequest(_e_MartenCtrlCmd_LEDControlPhaseNotify, phase);
}

int CMartenDongle::AudioControl(_e_MartenAudioControl control)
{
    return SendValueRequest(_e_MartenCtrlCmd_AudioControl, control);
}

// A request whose payload is one 32-bit value.
int CMartenDongle::SendValueRequest(uint32_t commandId, uint32_t value)
{
    uint8_t payload[4];
    // The value goes out as 4 little-endian bytes.
    ByteWriter(payload, sizeof payload).u32le(value);
    RequestScope scope(*this);
    return SendRequest(scope, commandId, payload, sizeof payload);
}

int CMartenDongle::RequestDongleReset()
{
    RequestScope scope(*this);
    // Cleared under the scope and before sending, so AnswerState waits for a reply that arrives
    // after this point.
    m_stCtrlParams.initialize.resetReplyReceived = false;
    return SendRequest(scope, _e_MartenCtrlCmd_DongleResetRequest, nullptr, 0);
}

// ---------------------------------------------------------------- Vask channel

void CMartenDongle::ClearSlot(VaskSlot& slot)
{
    // The data bytes are left as they are; StoreVaskData appends at `length`, so resetting it
    // empties the slot.
    slot.state = kSlotEmpty;
    slot.length = 0;
    slot.readPosition = 0;
}

void CMartenDongle::ClearVaskState()
{
    CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
    VaskState& vask = m_stCtrlParams.vask;
    vask.tcpStatus = kChannelClosed;
    for (VaskSlot& slot : vask.ring)
        ClearSlot(slot);
    vask.readIndex = 0;
    vask.writeIndex = 0;
    // -1 is the no-reply-yet value that AnswerState keeps waiting on.
    vask.tcpSendResponse = -1;
    vask.ringError = false;
    vask.lastErrCode = 0;
}

int CMartenDongle::ConnectVask(bool waitForWrite)
{
    // Cleared before the request so AnswerState sees the channel as closed until the open reply
    // arrives.
    ClearVaskState();
    int result;
    {
        RequestScope scope(*this);
        dongle_ctrl_command message{};
        message.reportId = kReportId128;
        message.commandId = _e_MartenCtrlCmd_VaskOpenRequest;
        // Sent directly rather than through SendRequest so the caller can skip the write wait; the
        // answer is still awaited either way.
        result = SendCtrlDevice(scope, &message, waitForWrite, MessageSizeOfReportId(kReportId128));
    }
    if (result < 0) {
        m_stCtrlParams.vask.tcpStatus = kChannelOpenFailed;
        DLOG(L"%ls Connect Vask Error!!", L"CMartenDongle::ConnectVask()");
        return -3;
    }
    return 0;
}

int CMartenDongle::DisconnectVask()
{
    // Only the closed state skips the request; a channel in a failed state is still asked to
    // close.
    if (m_stCtrlParams.vask.tcpStatus == kChannelClosed)
        return 0;
    int result;
    {
        RequestScope scope(*this);
        result = SendRequest(scope, _e_MartenCtrlCmd_VaskCloseRequest, nullptr, 0);
    }
    if (result < 0) {
        m_stCtrlParams.vask.tcpStatus = kChannelCloseFailed;
        return -3;
    }
    return 0;
}

int CMartenDongle::SendVaskCmd(const char* data, int length)
{
    if (!data || length < 0)
        return -3;
    uint8_t reportId = kReportId4096;
    // Picks the smallest report whose payload holds the whole message; larger messages go out as
    // fragments of the 4096-byte report.
    if (static_cast<size_t>(length) <= MessageSizeOfReportId(kReportId128) - kHeaderSize)
        reportId = kReportId128;
    else if (static_cast<size_t>(length) <= MessageSizeOfReportId(kReportId1024) - kHeaderSize)
        reportId = kReportId1024;
    const size_t messageSize = MessageSizeOfReportId(reportId);
    const size_t fragmentSize = messageSize - kHeaderSize;

    // Kept for all fragments, so no other request's message can come between them.
    RequestScope scope(*this); // all fragments of one message in a row
    size_t sent = 0;
    const size_t total = static_cast<size_t>(length);
    // A length of 0 sends nothing and returns 0.
    while (sent < total) {
        const size_t part = std::min(fragmentSize, total - sent);
        dongle_ctrl_command message{};
        message.reportId = reportId;
        // 1 on every fragment but the last, so the dongle can join the pieces.
        message.moreFragments = sent + part < total ? 1 : 0;
        message.commandId = _e_MartenCtrlCmd_VaskSendRequest;
        message.payloadLength = static_cast<uint32_t>(part);
        std::memcpy(message.payload, data + sent, part);
        // Reset per fragment, so each fragment's own reply is awaited.
        m_stCtrlParams.vask.tcpSendResponse = -1;
        if (SendCtrlDevice(scope, &message, true, messageSize) < 0)
            return -3;
        sent += part;
    }
    return length;
}

int CMartenDongle::RecvVaskCmd(char* buffer, int size)
{
    static const wchar_t kName[] = L"CMartenDongle::RecvVaskCmd()";
    // One reader at a time, so partial reads of a slot continue in order; the state lock below is
    // held only while a slot is checked, leaving the receive side free to fill it between polls.
    CStLock readerLock(&gSYNCRO_MARTEN_DONGLE_RECV, true);
    if (!buffer || size < 0)
        return -3;
    for (RequestWait wait(CToolMac::GetTickCount());; wait.Pause()) {
        {
            CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
            VaskState& vask = m_stCtrlParams.vask;
            VaskSlot& slot = vask.ring[vask.readIndex];
            if (slot.state == kSlotComplete) {
                const uint32_t left = slot.length - slot.readPosition;
                if (left == 0) {
                    // An empty message: report it once and move past it.
                    DLOG(L"%ls Received Vask Error!!", kName);
                    ClearSlot(slot);
                    vask.readIndex = (vask.readIndex + 1) % kRingSlots;
                    return -3;
                }
                // Worked through: a 300-byte message read with size 256 returns 256 bytes, then 44
                // on the next call, which also frees the slot.
                const uint32_t count = std::min(left, static_cast<uint32_t>(size));
                std::memcpy(buffer, slot.data + slot.readPosition, count);
                slot.readPosition += count;
                if (slot.readPosition == slot.length) {
                    ClearSlot(slot);
                    vask.readIndex = (vask.readIndex + 1) % kRingSlots;
                }
                return static_cast<int>(count);
            }
        }
        if (wait.Expired()) {
            DLOG(L"%ls Time Out", kName);
            m_stCtrlParams.vask.lastErrCode = kLastErrorTimeout;
            return -2;
        }
    }
}

int CMartenDongle::GetVaskConnectStatus()
{
    return m_stCtrlParams.vask.tcpStatus;
}

int CMartenDongle::SelectVaskRecv()
{
    CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
    // kSlotComplete here means a RecvVaskCmd call would return data at once.
    return m_stCtrlParams.vask.ring[m_stCtrlParams.vask.readIndex].state;
}

int CMartenDongle::ResponseSendVaskCmd()
{
    return m_stCtrlParams.vask.tcpSendResponse;
}

int CMartenDongle::GetLastErrorVask()
{
    return m_stCtrlParams.vask.lastErrCode;
}

// ---------------------------------------------------------------- Pcon channels

int CMartenDongle::PconRequest(uint32_t commandId, uint32_t kind, const encrypt_info* encryption,
                               const unsigned char* identifier, int identifierLength)
{
    uint8_t payload[kPconOpenPayloadSize] = {};
    // The channel kind always leads the payload as a little-endian 32-bit value; a close request
    // sends only these 4 bytes.
    ByteWriter(payload, sizeof payload).u32le(kind);
    uint32_t length = 4;
    if (commandId == _e_MartenCtrlCmd_PconOpenRequest) {
        if (encryption)
            std::memcpy(payload + 4, encryption, sizeof(encrypt_info));
        // The identifier is copied only when its length matches exactly; otherwise those bytes
        // stay zero.
        if (identifier && identifierLength == static_cast<int>(kPconIdentifierSize))
            std::memcpy(payload + 4 + sizeof(encrypt_info), identifier, kPconIdentifierSize);
        length = kPconOpenPayloadSize;
    }
    int result;
    {
        RequestScope scope(*this);
        result = SendRequest(scope, commandId, payload, length);
    }
    WipeBytes(payload, sizeof payload); // the key of the audio stream
    return result;
}

int CMartenDongle::ConnectImagePcon(unsigned char* identifier, int identifierLength)
{
    static const wchar_t kName[] = L"CMartenDongle::ConnectImagePcon()";
    PconImageParams& image = m_stPconImageParams;
    {
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        image.status = kChannelClosed;
        image.lastErrCode = 0;
        std::memset(image.staging, 0, sizeof image.staging);
        image.stagedLength = 0;
        image.frameSize = 0;
        image.frameBytes = 0;
        image.senderWaiting = false;
        image.flowNow = kFlowSend;
        image.flowNext = kFlowSend;
    }
    if (PconRequest(_e_MartenCtrlCmd_PconOpenRequest, _e_MartenPconKind_Image, nullptr, identifier,
                    identifierLength) < 0) {
        image.status = kChannelOpenFailed;
        DLOG(L"%ls Connect Pcon Error!!", kName);
        return -3;
    }
    // The image channel also needs its device path opened, which the audio channel does not.
    if (ConnectImagePconDevice() < 0) {
        image.status = kChannelOpenFailed;
        DLOG(L"%ls Connect Device Error!!", kName);
        // Reported directly, because no RequestScope is held at this point.
        NotifyDeviceAccessError(0, nullptr, 0);
        return -3;
    }
    return 0;
}

int CMartenDongle::DisconnectImagePcon()
{
    static const wchar_t kName[] = L"CMartenDongle::DisconnectImagePcon()";
    int result = 0;
    // The close request is skipped when the channel is already closed, but the device path is
    // always closed; either failure marks the close as failed.
    if (m_stPconImageParams.status != kChannelClosed &&
        PconRequest(_e_MartenCtrlCmd_PconCloseRequest, _e_MartenPconKind_Image, nullptr, nullptr, 0) < 0) {
        m_stPconImageParams.status = kChannelCloseFailed;
        DLOG(L"%ls Disconnect Pcon Error!!", kName);
        result = -3;
    }
    if (DisconnectImagePconDevice() < 0) {
        m_stPconImageParams.status = kChannelCloseFailed;
        DLOG(L"%ls Disconnect Device Error!!", kName);
        result = -3;
    }
    return result;
}

void CMartenDongle::ApplyFlowControlIfPossible()
{
    PconImageParams& image = m_stPconImageParams;
    // A flow change set by the receive side takes effect only between frames (frame size 0) or
    // while a sender is waiting; a frame already under way keeps the state it started with.
    if (image.frameSize == 0 || image.senderWaiting)
        image.flowNow = image.flowNext.load();
}

void CMartenDongle::SetPcon1FrameSize(int size)
{
    // A pending flow change is applied before the new frame's size makes frames look busy.
    ApplyFlowControlIfPossible();
    m_stPconImageParams.frameSize = size;
}

int CMartenDongle::SendImagePcon(char channel, char* data, int length)
{
    static const wchar_t kName[] = L"CMartenDongle::SendImagePcon()";
    PconImageParams& image = m_stPconImageParams;
    // While set, a VideoFlowControl message applies its state at once instead of at the next frame
    // boundary.
    image.senderWaiting = true;
    const uint64_t start = CToolMac::GetTickCount();
    bool released = true;
    // Also leaves the loop when the channel stops being open; that case returns -3 below.
    for (uint64_t round = 0; image.flowNow == kFlowHold && image.status == kChannelOpen; ++round) {
        // The dongle may hold picture data for a while, not for ever.
        if (ElapsedSince(start) >= kPictureRetryLimitMs || round >= RoundCap(kPictureRetryLimitMs, kHoldPollMs)) {
            released = false;
            break;
        }
        CToolMac::Sleep(kHoldPollMs);
        image.flowNow = image.flowNext.load();
    }
    image.senderWaiting = false;
    if (!released) {
        DLOG(L"%ls Flow Control Time Out", kName);
        image.lastErrCode = kLastErrorTimeout;
        return -2;
    }
    if (image.status != kChannelOpen)
        return -3;
    return SendImagePconCore(channel, data, length);
}

int CMartenDongle::SendImagePconCore(char channel, const char* data, int length)
{
    if (!data || length <= 0)
        return -3;
    PconImageParams& image = m_stPconImageParams;
    size_t offset = 0;
    const size_t total = static_cast<size_t>(length);
    while (offset < total) {
        // Data builds up in the staging buffer across calls. It is written out when the frame's
        // byte count reaches the frame size or the buffer is full.
        const size_t room = kStagingSize - static_cast<size_t>(image.stagedLength);
        const size_t part = std::min(room, total - offset);
        std::memcpy(image.staging + image.stagedLength, data + offset, part);
        offset += part;
        image.stagedLength += static_cast<int>(part);
        image.frameBytes += static_cast<int>(part);
        // The match must be exact: with no frame size set (0) the sum never equals it, and data
        // goes out only in full staging buffers.
        const bool endsFrame = image.frameBytes == image.frameSize;
        if (endsFrame || static_cast<size_t>(image.stagedLength) == kStagingSize) {
            const int written = WritePicture(channel, endsFrame);
            if (endsFrame) {
                image.frameSize = 0;
                image.frameBytes = 0;
            }
            // The staging buffer is emptied even when the write failed; bytes written before that
            // stay sent.
            image.stagedLength = 0;
            std::memset(image.staging, 0, sizeof image.staging);
            if (written < 0)
                return written;
        }
    }
    return length;
}

int CMartenDongle::WritePicture(char channel, bool endsFrame)
{
    PconImageParams& image = m_stPconImageParams;
    uint8_t command[kVendorCommandSize] = {};
    ByteWriter out(command, sizeof command);
    // Layout: byte 0 opcode, byte 1 zero, byte 2 channel, bytes 3 to 6 the staged length in
    // little-endian order, byte 7 the frame-end flag.
    out.u8(kVendorWriteOpcode);
    out.skip(1);
    out.u8(static_cast<uint8_t>(channel));
    out.u32le(static_cast<uint32_t>(image.stagedLength));
    out.u8(endsFrame ? kFrameEnds : kFrameContinues);

    const uint64_t start = CToolMac::GetTickCount();
    // Retries while the device asks to retry, bounded by both time and round count.
    for (uint64_t round = 0;
         ElapsedSince(start) < kPictureRetryLimitMs && round < RoundCap(kPictureRetryLimitMs, kPictureRetryPauseMs);
         ++round) {
        if (image.status != kChannelOpen)
            return 1; // nothing written; the channel went away meanwhile
        const int result = SendImagePconDevice(reinterpret_cast<char*>(command), kVendorCommandSize,
                                               reinterpret_cast<char*>(image.staging), image.stagedLength);
        if (result == kPictureWriteRetry) {
            CToolMac::Sleep(kPictureRetryPauseMs);
            continue;
        }
        if (result < 0)
            NotifyDeviceAccessError(0, nullptr, 0);
        return result;
    }
    // When retries run out, the retry code itself is returned.
    return kPictureWriteRetry;
}

int CMartenDongle::GetImagePconConnectStatus()
{
    return m_stPconImageParams.status;
}

int CMartenDongle::GetLastErrorImagePcon()
{
    return m_stPconImageParams.lastErrCode;
}

int CMartenDongle::ConnectAudioPcon(encrypt_info* encryption, unsigned char* identifier, int identifierLength)
{
    static const wchar_t kName[] = L"CMartenDongle::ConnectAudioPcon()";
    if (!encryption)
        return -3;
    m_stPconAudioParams.status = kChannelClosed;
    // Audio stays off after opening until SetCanAudioSendingPJ grants permission.
    m_stPconAudioParams.projectorPermission = false;
    if (PconRequest(_e_MartenCtrlCmd_PconOpenRequest, _e_MartenPconKind_Audio, encryption, identifier,
                    identifierLength) < 0) {
        m_stPconAudioParams.status = kChannelOpenFailed;
        DLOG(L"%ls Connect Pcon Error!!", kName);
        return -3;
    }
    return 0;
}

int CMartenDongle::DisconnectAudioPcon()
{
    if (m_stPconAudioParams.status == kChannelClosed)
        return 0;
    if (PconRequest(_e_MartenCtrlCmd_PconCloseRequest, _e_MartenPconKind_Audio, nullptr, nullptr, 0) < 0) {
        m_stPconAudioParams.status = kChannelCloseFailed;
        DLOG(L"%ls Disconnect Device Error!!", L"CMartenDongle::DisconnectAudioPcon()");
        return -3;
    }
    return 0;
}

int CMartenDongle::GetAudioPconConnectStatus()
{
    return m_stPconAudioParams.status;
}

bool CMartenDongle::AudioEffective() const
{
    // Both the projector's permission and the performance allowance are needed.
    return m_stPconAudioParams.projectorPermission && m_bCanAudioSendingPerformance;
}

void CMartenDongle::UpdateAudio(bool effectiveBefore, bool sendAlways)
{
    const bool effective = AudioEffective();
    // Sends On or Off only while the channel is open, and only on a change unless sendAlways.
    // Worked through: permission on with performance off gives off; allowing performance turns it
    // on and sends On.
    if (m_stPconAudioParams.status == kChannelOpen && (sendAlways || effective != effectiveBefore))
        AudioControl(effective ? _e_MartenAudioControl_On : _e_MartenAudioControl_Off);
}

void CMartenDongle::SetCanAudioSendingPJ(bool allowed, bool sendAlways)
{
    const bool before = AudioEffective();
    m_stPconAudioParams.projectorPermission = allowed;
    UpdateAudio(before, sendAlways);
}

void CMartenDongle::SetCanAudioSendingPerformance(bool allowed)
{
    const bool before = AudioEffective();
    m_bCanAudioSendingPerformance = allowed;
    UpdateAudio(before, false);
}

// ---------------------------------------------------------------- receive side

CMartenDongle::Callbacks CMartenDongle::CopyCallbacks()
{
    // Copied under the lock so the caller can call them without holding it, and a concurrent
    // clearing never leaves half a pair.
    CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
    return m_callbacks;
}

int CMartenDongle::AnalysisRecvCtrlDeviceData(char* buffer, int length)
{
    static const wchar_t kName[] = L"CMartenDongle::AnalysisRecvCtrlDeviceData()";
    if (!buffer)
        return -3;
    // A short buffer is ignored with 0; only a null buffer counts as an error.
    if (length < static_cast<int>(kHeaderSize)) {
        DLOG(L"%ls buf header size ERROR", kName);
        return 0;
    }
    const size_t delivered = static_cast<size_t>(length);
    ByteReader header(buffer, kHeaderSize);
    // Header layout: byte 0 report id, byte 1 more-fragments flag, bytes 2 and 3 unused, then the
    // command id and payload length as little-endian 32-bit values.
    header.u8(); // report id: the device kind has framed the message already
    const uint8_t moreFragments = header.u8();
    header.skip(2);
    const uint32_t commandId = header.u32le();
    const uint32_t payloadLength = header.u32le();

    // While the phase is -1, every message but the dongle-info reply is dropped.
    if (m_stCtrlParams.initialize.phase == -1 && commandId != _e_MartenCtrlCmd_DongleInfoReply)
        return 0;
    // Summed in 64 bits, so a payload length near the 32-bit limit cannot wrap past the check. A
    // message announcing more than arrived is dropped with 0.
    const uint64_t announced = static_cast<uint64_t>(kHeaderSize) + payloadLength;
    if (announced > delivered || kHeaderSize + HandlerRecordSize(commandId) > delivered) {
        DLOG(L"%ls buf data size ERROR", kName);
        return 0;
    }
    const uint8_t* payload = reinterpret_cast<const uint8_t*>(buffer) + kHeaderSize;
    const int result = HandleMessage(commandId, moreFragments, payload, delivered - kHeaderSize, payloadLength);
    // After a valid flow message the new state is applied at once when no frame is under way or a
    // sender waits.
    if (commandId == _e_MartenCtrlCmd_VideoFlowControl && result >= 0)
        ApplyFlowControlIfPossible();
    if (result < 0) {
        DLOG(L"%ls Receive Invalid Command", kName);
        // Any handler rejection reaches the error callback, which fires only in phase 0.
        NotifyDeviceAccessError(0, nullptr, 0);
    }
    return result;
}

int CMartenDongle::HandleMessage(uint32_t commandId, uint8_t moreFragments, const uint8_t* payload,
                                 size_t available, uint32_t payloadLength)
{
    ByteReader record(payload, available);
    switch (commandId) {
    case _e_MartenCtrlCmd_DongleInfoReply: {
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        // The reply's bytes become the stored dongle info that AnswerState waits on.
        record.read(&m_stCtrlParams.dongleInfo, sizeof m_stCtrlParams.dongleInfo);
        return 0;
    }
    case _e_MartenCtrlCmd_PairingStatusNotify:
        return HandlePairingStatus(payload);
    case _e_MartenCtrlCmd_VaskOpenReply:
    case _e_MartenCtrlCmd_VaskCloseReply:
    case _e_MartenCtrlCmd_VaskSendReply: {
        const int32_t result = static_cast<int32_t>(record.u32le());
        const int32_t code = static_cast<int32_t>(record.u32le());
        if (!IsResult(result))
            return -3;
        const bool ok = result == kResultSuccess;
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        VaskState& vask = m_stCtrlParams.vask;
        if (commandId == _e_MartenCtrlCmd_VaskOpenReply)
            vask.tcpStatus = ok ? kChannelOpen : kChannelOpenFailed;
        else if (commandId == _e_MartenCtrlCmd_VaskCloseReply)
            vask.tcpStatus = ok ? kChannelClosed : kChannelCloseFailed;
        else
            vask.tcpSendResponse = ok ? 0 : 1;
        // The code is stored whether the result was success or failure.
        vask.lastErrCode = code;
        return 0;
    }
    case _e_MartenCtrlCmd_VaskReceiveData:
        // The announced payload length is used, which the size check above has held within the
        // delivered bytes.
        return StoreVaskData(payload, payloadLength, moreFragments != 0);
    case _e_MartenCtrlCmd_VaskReceiveNotify: {
        const int32_t result = static_cast<int32_t>(record.u32le());
        const int32_t code = static_cast<int32_t>(record.u32le());
        if (!IsResult(result))
            return -3;
        if (result == kResultFailure) {
            CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
            m_stCtrlParams.vask.lastErrCode = code;
        }
        return 0;
    }
    case _e_MartenCtrlCmd_PconOpenReply:
    case _e_MartenCtrlCmd_PconCloseReply: {
        const uint32_t kind = record.u32le();
        const int32_t result = static_cast<int32_t>(record.u32le());
        const int32_t code = static_cast<int32_t>(record.u32le());
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        // The code is recorded in the image channel's state before the kind and result are
        // checked.
        m_stPconImageParams.lastErrCode = code;
        if (kind > _e_MartenPconKind_Audio || !IsResult(result))
            return -3;
        const bool ok = result == kResultSuccess;
        const bool open = commandId == _e_MartenCtrlCmd_PconOpenReply;
        const int status = open ? (ok ? kChannelOpen : kChannelOpenFailed) : (ok ? kChannelClosed : kChannelCloseFailed);
        if (kind == _e_MartenPconKind_Audio)
            m_stPconAudioParams.status = status;
        else
            m_stPconImageParams.status = status;
        return 0;
    }
    case _e_MartenCtrlCmd_PconSendNotify: {
        // The first field is skipped.
        record.u32le();
        const int32_t result = static_cast<int32_t>(record.u32le());
        const int32_t code = static_cast<int32_t>(record.u32le());
        if (!IsResult(result))
            return -3;
        if (result == kResultFailure) {
            CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
            m_stPconImageParams.lastErrCode = code;
        }
        return 0;
    }
    case _e_MartenCtrlCmd_DongleResetReply: {
        const int32_t result = static_cast<int32_t>(record.u32le());
        if (!IsResult(result))
            return -3;
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        m_stCtrlParams.initialize.dongleResetResponse = result == kResultSuccess ? 0 : 1;
        m_stCtrlParams.initialize.resetReplyReceived = true;
        return 0;
    }
    case _e_MartenCtrlCmd_VideoFlowControl: {
        const uint32_t state = record.u32le();
        // Values above kFlowHold are rejected; only the pending state is set, and
        // ApplyFlowControlIfPossible moves it into effect.
        if (state > kFlowHold)
            return -3;
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        m_stPconImageParams.flowNext = state;
        return 0;
    }
    default:
        return 0;
    }
}

int CMartenDongle::HandlePairingStatus(const uint8_t* payload)
{
    const Callbacks callbacks = CopyCallbacks();
    // Without both a pairing callback and a context, the message is rejected.
    if (!callbacks.pairing || !callbacks.pairingContext)
        return -3;
    dongle_ctrl_command_data_pairing_status record;
    // The whole record fits, because HandlerRecordSize has made the caller check its size.
    std::memcpy(&record, payload, sizeof record);
    ByteReader fields(payload, 8);
    const uint32_t status = fields.u32le();
    const int32_t result = static_cast<int32_t>(fields.u32le());
    if (status > kPairingStatusLast || !IsResult(result))
        return -3;
    // A snapshot of the dongle info is passed along, so the callback runs without the lock.
    dongle_ctrl_command_dongle_info info;
    {
        CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
        info = m_stCtrlParams.dongleInfo;
    }
    callbacks.pairing(callbacks.pairingContext, _e_MartenCtrlCmd_PairingStatusNotify, &record,
                      static_cast<int>(sizeof record), &info);
    return 0;
}

int CMartenDongle::StoreVaskData(const uint8_t* data, uint32_t length, bool moreFragments)
{
    CStLock lock(&gSYNCRO_MARTEN_DONGLE, true);
    VaskState& vask = m_stCtrlParams.vask;
    // Once set, every further data message is refused until ClearVaskState, which ConnectVask
    // calls.
    if (vask.ringError)
        return -3;
    VaskSlot& slot = vask.ring[vask.writeIndex];
    // An overflow is either a write slot still waiting for its reader (the ring is full) or a slot
    // that would grow past kRingSlotSize.
    if (slot.state == kSlotComplete || static_cast<uint64_t>(slot.length) + length > kRingSlotSize) {
        DLOG(L"%ls Vask Set Error!!", L"CMartenDongle::StoreVaskData()");
        // Setting 1 also makes an awaiting SendVaskCmd fail.
        vask.tcpSendResponse = 1;
        vask.ringError = true;
        vask.lastErrCode = kLastErrorRingOverflow;
        return -3;
    }
    if (length)
        std::memcpy(slot.data + slot.length, data, length);
    slot.length += length;
    // Fragments build up in the same slot; only the last one completes the slot and moves the
    // write index on.
    if (moreFragments) {
        slot.state = kSlotFilling;
    } else {
        slot.state = kSlotComplete;
        vask.writeIndex = (vask.writeIndex + 1) % kRingSlots;
    }
    return 0;
}

// ---------------------------------------------------------------- notifications

int CMartenDongle::NotifyDeviceAccessError(int code, void* data, int length)
{
    static const wchar_t kName[] = L"CMartenDongle::NotifyDeviceAccessError()";
    const Callbacks callbacks = CopyCallbacks();
    // Errors reach the callback only in phase 0 with both a callback and a context; otherwise -1.
    if (m_stCtrlParams.initialize.phase == 0 && callbacks.error && callbacks.errorContext) {
        DLOG(L"%ls Notify Error code=%d", kName, code);
        return callbacks.error(callbacks.errorContext, code, data, length);
    }
    DLOG(L"%ls Not Notify ", kName);
    return -1;
}

void CMartenDongle::NotifyDeviceDisconnect()
{
    static const wchar_t kName[] = L"CMartenDongle::NotifyDeviceDisconnect()";
    const Callbacks callbacks = CopyCallbacks();
    // Both the disconnect callback and its context must be set.
    if (callbacks.disconnect && callbacks.disconnectContext) {
        DLOG(L"%ls is Notify ", kName);
        callbacks.disconnect(callbacks.disconnectContext);
        return;
    }
    DLOG(L"%ls is Not Notify ", kName);
}
