/*
 * Builds the WebRTC control messages of a multi-user projection client, sends them, and drives the
 * WebRTC library through the controller's wrapper. Every sender goes through SendWebRTCMessage,
 * which needs a projector record. It calls BuildMessage, which serializes a CEasyCommand, plus an
 * optional octet-string extension, into a byte vector for SendVaskData. SendWebRTCOfferSDP stores
 * the stream settings (bandwidth, performance, display and others) in member atomics before asking
 * the library for an offer. CheckReconnectWebRTCSetting later compares those stored values with
 * current ones to decide on a reconnect request. Flags such as m_bSendWebRTCReconnect,
 * m_bWebRTCMode, m_nLastProjectionMode and m_bPlayStateForced carry state between calls, and
 * library failures go to the controller's NotifyWebRTCError.
 */
#include <new>
#include "Engine/common/LogSite.h"
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ISessionDisplay.h"
#include "Engine/common/IWebRTCWrapper.h"

// The WebRTC signalling of the multi-user session: the offer (293) after the
// projector asked for WebRTC (292), the library's start with the answer
// (294) and its stop, the protocol choice (297), the play state (295) and the
// reconnect request (298) when the settings of the running stream changed.
//
// Offer and answer texts carry the session's ICE credentials: only their
// lengths are logged.

// ---------------------------------------------------------------- helpers

unsigned int CVaskProjectionClientTRV10::CurrentDisplayID()
{
    // X11 has no hardware mirror sets: the primary display of the captured
    // display is the display itself.
    ISessionDisplay* display = m_pDisplay.load();
    // Without a display this gives 0, so CheckReconnectWebRTCSetting sees a change when a display
    // appears or goes away after an offer.
    return display ? display->GetDisplayID() : 0;
}

namespace {

// A missing performance object counts as performance 0, which the offer turns into its flag 0.
int CurrentPerformance(CPerformanceInfo* info) { return info ? info->GetPerformance() : 0; }

// Walks from manager to projection controller to wrapper, giving null at any missing link; callers
// treat null as error -1 or as nothing to stop.
IWebRTCWrapper* WrapperOf(ISessionProjectorManager* manager)
{
    ISessionController* controller = manager ? manager->GetProjectionController() : nullptr;
    return controller ? controller->GetWebRTCWrapper() : nullptr;
}

} // namespace

// Results: 0 with `out` holding exactly the serialized bytes, -1 when the command reports no size,
// -2 when the buffer cannot be allocated, -3 when the extension or the serialization fails.
// Without a projector record the header carries a default CIPAddress.
int CVaskProjectionClientTRV10::BuildMessage(uint32_t id, void* parameter, const unsigned char* octets,
                                             uint32_t octetLength, std::vector<unsigned char>& out)
{
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    CIPAddress computer;
    if (record)
        computer = record->m_cLocalIPAddr;
    CEasyCommand command(id, computer);
    command.AddCommand(parameter); // a bare header for a message without a command block
    if (octets && octetLength > 0 && !command.AddExtParamOctetString(octets, octetLength))
        return -3;
    int size = 0;
    // The first call with a null buffer only asks for the size. The second call fills the buffer
    // and may report fewer bytes, so the vector is cut to `written`.
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return -1;
    // An allocation failure becomes -2, so no exception leaves the send path.
    try {
        out.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    int written = size;
    if (!command.GetCreateCmdData(out.data(), &written))
        return -3;
    out.resize(static_cast<size_t>(written));
    return 0;
}

// Gives -5 without a projector record, BuildMessage's negative code when building fails, and
// otherwise SendVaskData's result.
int CVaskProjectionClientTRV10::SendWebRTCMessage(uint32_t id, void* parameter, const unsigned char* octets,
                                                  uint32_t octetLength)
{
    ISessionProjector* projector = GetProjector();
    if (!projector || !projector->GetProjectorInfo())
        return -5;
    std::vector<unsigned char> message;
    const int built = BuildMessage(id, parameter, octets, octetLength, message);
    if (built != 0)
        return built;
    return SendVaskData(message.data(), static_cast<int>(message.size()));
}

// Does nothing when no controller can be reached.
void CVaskProjectionClientTRV10::NotifyWebRTCError(int error)
{
    ISessionProjectorManager* manager = GetProjectorManager();
    ISessionController* controller = manager ? manager->GetProjectionController() : nullptr;
    if (controller)
        controller->NotifyWebRTCError(error);
}

// Mode 1 gives play state 3, mode 2 gives 1, and mode 4 gives 2. Any other mode, e.g. 0 or 3, also
// gives 3.
uint8_t CVaskProjectionClientTRV10::PlayStateOfProjectionMode(int projectionMode)
{
    switch (projectionMode) {
    case 1: return 3;
    case 2: return 1;
    case 4: return 2;
    default: return 3;
    }
}

// ---------------------------------------------------------------- senders

int CVaskProjectionClientTRV10::SendWebRTCOfferSDP()
{
    constexpr wchar_t kFn[] = L"CVaskProjectionClientTRV10::SendWebRTCOfferSDP()";
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    if (!record)
        return -5;
    IWebRTCWrapper* wrapper = WrapperOf(GetProjectorManager());
    // A library session not yet marked stopped is stopped first, so the new offer starts from a
    // stopped library; clearing the flag then marks the new session.
    if (!m_bWebRTCStopped.load()) {
        ControllerLog(L"%ls. %ld Call Stop WebRTC", LOG_AT(kFn));
        if (wrapper)
            wrapper->Stop();
    }
    m_bWebRTCStopped = false;

    ISessionProjectorManager* manager = GetProjectorManager();
    ISessionController* controller = manager ? manager->GetProjectionController() : nullptr;
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    _WEBRTC_INFO_CREATE_OFFER_SDP info;
    // Each setting is first stored in a member atomic and then copied into info, because
    // CheckReconnectWebRTCSetting later compares these stored values with fresh ones.
    info.nWidth = m_nWebRTCWidth.load();
    info.nHeight = m_nWebRTCHeight.load();
    // A switch landing between this read and the library's offer is newer;
    // the library keeps it over this flag.
    m_bWebRTCAudio = controller && controller->IsWebRTCAudioTransfer();
    info.bAudioEnabled = m_bWebRTCAudio.load();
    m_nWebRTCPicturePartition = projectorTRV10 ? projectorTRV10->GetPicturePartition() : 0;
    info.nPicturePartition = m_nWebRTCPicturePartition.load();
    m_nWebRTCBandwidth = CPerformanceInfo::GetBandwidthControlForWebRTC(m_nWebRTCPicturePartition.load());
    info.nBandwidth = m_nWebRTCBandwidth.load();
    m_nWebRTCPerformance = CurrentPerformance(m_pPerformanceInfo.load());
    // Only performance level 4 sets the offer's flag; any other level, including 0 for a missing
    // object, gives 0.
    info.nPerformance = m_nWebRTCPerformance.load() == 4 ? 1 : 0;
    m_nPrimaryDisplayID = CurrentDisplayID();
    info.nDisplayID = static_cast<int>(m_nPrimaryDisplayID.load());
    // info holds a pointer into the projector record, which is in use while CreateOfferSDP runs.
    info.pProjectorIPAddr = &record->m_cProjectorIPAddr;

    // A missing wrapper counts as creation error -1 and is logged and reported like a library
    // error.
    const int created = wrapper ? wrapper->CreateOfferSDP(&info) : -1;
    if (created < 0) {
        ControllerLog(L"%ls. %ld CreateOfferSDP() Error. nRet=%d", LOG_AT(kFn), created);
        NotifyWebRTCError(created);
        return -1;
    }
    // The text goes out whole and straight from the record; a text that the
    // library's own 8192-byte buffer could not have held is refused.
    const size_t length = info.strOfferSDP.size();
    if (length >= kMaxOfferSDPLength) {
        ControllerLog(L"%ls. %ld offer too long. length=%lu", LOG_AT(kFn), static_cast<unsigned long>(length));
        NotifyWebRTCError(-1);
        return -1;
    }
    ControllerLog(L"%ls. %ld offer length=%lu", LOG_AT(kFn), static_cast<unsigned long>(length));
    // The command block carries the bandwidth chosen above, and the offer text travels as the
    // octet-string extension.
    WEBRTC_SEND_OFFER_SDP_PARAM parameter;
    parameter.value = static_cast<uint32_t>(m_nWebRTCBandwidth.load());
    const int result = SendWebRTCMessage(e_cmd_send_offer_sdp, &parameter,
                                         reinterpret_cast<const unsigned char*>(info.strOfferSDP.data()),
                                         static_cast<uint32_t>(length));
    // Only a sent offer clears the reconnect flag, which lets CheckReconnectWebRTCSetting request
    // a reconnect again for the new stream.
    if (result == 0) {
        m_bSendWebRTCReconnect = false;
        ControllerLog(L"%ls. %ld Reset SnedWebRTCReconnectCmd Flg", LOG_AT(kFn));
    }
    return result;
}

int CVaskProjectionClientTRV10::SendPlayStateData(int projectionMode)
{
    PLAY_STATE_PARAM parameter;
    parameter.playState = PlayStateOfProjectionMode(projectionMode);
    // No extension octets: the play state is the whole payload.
    return SendWebRTCMessage(e_cmd_play_state, &parameter, nullptr, 0);
}

int CVaskProjectionClientTRV10::SendChangeProtocol(bool useWebRTC)
{
    CHANGE_PROTOCOL_PARAM parameter;
    // 1 asks the projector for WebRTC, 0 for the other protocol.
    parameter.toWebRTC = useWebRTC ? 1 : 0;
    return SendWebRTCMessage(e_cmd_change_protocol, &parameter, nullptr, 0);
}

int CVaskProjectionClientTRV10::SendWebRTCReconnect()
{
    // With neither parameter nor octets, only the command header goes out.
    return SendWebRTCMessage(e_cmd_reconnect_webrtc, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------- library

int CVaskProjectionClientTRV10::StartWebRTC(unsigned char* answer, unsigned int length)
{
    constexpr wchar_t kFn[] = L"CVaskProjectionClientTRV10::StartWebRTC()";
    _WEBRTC_INFO_START info;
    // A null or empty answer leaves strAnswerSDP empty, and Start is still called with it.
    if (answer && length > 0)
        info.strAnswerSDP.assign(reinterpret_cast<const char*>(answer), length);
    IWebRTCWrapper* wrapper = WrapperOf(GetProjectorManager());
    // Negative results, including -1 for a missing wrapper, are logged and reported to the
    // controller; the caller gets the result unchanged.
    const int result = wrapper ? wrapper->Start(&info) : -1;
    if (result < 0) {
        ControllerLog(L"%ls. %ld Start() Error. nRet=%d", LOG_AT(kFn), result);
        NotifyWebRTCError(result);
    }
    return result;
}

int CVaskProjectionClientTRV10::StopWebRTC()
{
    // The offer-sent flag is cleared even when no wrapper can be reached, and the result is always
    // 0.
    m_bIsSendOfferSDP = false;
    if (IWebRTCWrapper* wrapper = WrapperOf(GetProjectorManager()))
        wrapper->Stop();
    return 0;
}

// ---------------------------------------------------------------- queries

bool CVaskProjectionClientTRV10::IsCapabilitySupportWebRTC()
{
    CapabilityList* capabilities = m_pCapabilityList.load();
    // False without a capability list.
    return capabilities && capabilities->isSupportWebRTCVP8();
}

bool CVaskProjectionClientTRV10::IsAllowUseWebRTC()
{
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    // Needs both the manager's WebRTC setting and the projector's VP8 capability.
    return manager && manager->GetIsUseWebRTC() && IsCapabilitySupportWebRTC();
}

bool CVaskProjectionClientTRV10::IsNextUseWebRTCFlg() { return IsAllowUseWebRTC(); }

// ---------------------------------------------------------------- session steps

int CVaskProjectionClientTRV10::UpdateUseWebRTCFlg()
{
    const bool next = IsNextUseWebRTCFlg();
    // An unchanged choice sends nothing. The mode is stored only after the change message went
    // out, so a failed send is tried again on the next call.
    if (next != m_bWebRTCMode.load() && SendChangeProtocol(next) == 0)
        m_bWebRTCMode = next;
    return 0;
}

int CVaskProjectionClientTRV10::UpdatePlayStateData()
{
    constexpr wchar_t kFn[] = L"CVaskProjectionClientTRV10::UpdatePlayStateData()";
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    int mode = 0;
    // Without a projector, or when the mode cannot be read, nothing is sent.
    if (!projector || projector->GetProjectionMode(&mode) != 0)
        return 0;
    // Sends only for a changed mode or when forced. E.g. last mode 2, mode 2 and not forced
    // returns at once; mode 4 sends play state 2.
    if (mode == m_nLastProjectionMode.load() && !m_bPlayStateForced.load())
        return 0;
    ControllerLog(L"%ls. %ld Mode:%d", LOG_AT(kFn), mode);
    // The force flag and the last mode change only after a successful send, so a failed send is
    // tried again next time.
    if (SendPlayStateData(mode) == 0) {
        m_bPlayStateForced = false;
        m_nLastProjectionMode = mode;
    }
    return 0;
}

int CVaskProjectionClientTRV10::CheckReconnectWebRTCSetting()
{
    constexpr wchar_t kFn[] = L"CVaskProjectionClientTRV10::CheckReconnectWebRTCSetting()";
    // Checked only in WebRTC mode with an open picture socket.
    if (!m_bWebRTCMode.load() || GetPconPictureSocket() == -1)
        return 0;
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    // A reconnect already sent blocks further requests until the next offer clears the flag.
    if (!projector || !projector->IsNonSendPconData() || m_bSendWebRTCReconnect.load())
        return 0;
    bool changed = false;
    // Bandwidth is worked out again for the partition stored at the offer, so a change of the
    // partition itself is not seen in this check.
    if (m_nWebRTCBandwidth.load() != CPerformanceInfo::GetBandwidthControlForWebRTC(m_nWebRTCPicturePartition.load())) {
        ControllerLog(L"%ls. %ld Change BandWidth!!", LOG_AT(kFn));
        changed = true;
    }
    if (m_nWebRTCPerformance.load() != CurrentPerformance(m_pPerformanceInfo.load())) {
        ControllerLog(L"%ls. %ld Change Performance!!", LOG_AT(kFn));
        changed = true;
    }
    if (m_nPrimaryDisplayID.load() != CurrentDisplayID()) {
        ControllerLog(L"%ls. %ld Change DisplayID!!", LOG_AT(kFn));
        changed = true;
    }
    if (!changed)
        return 0;
    // At most one reconnect is sent per offer. On failure the flag stays clear and the next call
    // checks again; either way the result is 0.
    if (SendWebRTCReconnect() == 0) {
        m_bSendWebRTCReconnect = true;
        ControllerLog(L"%ls. %ld Send Cmd!!", LOG_AT(kFn));
    } else {
        ControllerLog(L"%ls. %ld Send Cmd Error!!", LOG_AT(kFn));
    }
    return 0;
}
