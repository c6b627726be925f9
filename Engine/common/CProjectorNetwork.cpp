/*
 * Runs one network-connected projector: it picks the connection keyword, connects through the
 * session client, and keeps the picture and audio command builders that turn frames and audio
 * blocks into channel data. ConnectProjector must run first: it stores the narrow keyword, builds
 * the session and counter encoders under the file-wide lock, and installs both builders together;
 * the Setup methods then hand the builders the static send callbacks with this object as context.
 * Session notices pass through ReactToSessionNotice, which starts projection and sets the
 * projection mode. Builders are shared pointers behind one mutex, the whiteboard PIN has its own
 * mutex, and pen-coordinate forwarding goes through the member client m_cFCNClient.
 */
#include "Engine/common/CProjectorNetwork.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "Base/ByteWriter.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CEncoder.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/ProjectorKeywordDefaults.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ControllerLog.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/Bundle/Bundle.h"

// Guards m_pSessionEncoder, m_pCounterEncoder and m_nShareEncryptType; the destructor,
// ConnectProjector, SetEncryptInfo and GetShareEncryptType all take it before touching them.
LUMORA_SYNCRO_MUTEX(stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION);


namespace {

// Reads eight bytes as a little-endian number: in[0] is the lowest byte. For 01 02 00 00 00 00 00
// 00 the loop ends with 0x0201.
uint64_t LoadLE64(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// Copies at most `chars` characters of a terminated wide text and
// terminates the copy.
void CopyWide(wchar_t* out, const wchar_t* text, int chars)
{
    // A null text yields an empty string. `out` must hold chars + 1 elements; with chars 3 and
    // text "abcd" the result is "abc" plus a terminator.
    int i = 0;
    for (; text && i < chars && text[i] != 0; ++i)
        out[i] = text[i];
    out[i] = 0;
}

// The value word of a projector command notice (the fourth 32-bit word).
bool ReadCommandValue(const void* data, int size, uint32_t* value)
{
    // Anything shorter than 16 bytes cannot hold the fourth word. memcpy reads the word in host
    // byte order without needing alignment.
    if (!data || size < 16)
        return false;
    std::memcpy(value, static_cast<const unsigned char*>(data) + 12, sizeof *value);
    return true;
}

// The projector command notice that asks the computer to start projecting.
bool IsProjectorStartCommand(const void* data, int size)
{
    // Only the value word is compared; the first three words are not checked.
    uint32_t value = 0;
    return ReadCommandValue(data, size, &value) && value == 2;
}

} // namespace

namespace projector_keyword {

// Fills `out` with the built-in keyword first, so it holds a valid terminated text even when the
// bundle setting is missing, not a string, or empty.
void DefaultConnectionKeyword(bool connectionIdentifier, wchar_t out[kKeywordChars + 1])
{
    const char* setting = connectionIdentifier ? kIdentifierKeywordSetting : kLegacyKeywordSetting;
    const wchar_t* fallback = connectionIdentifier ? kIdentifierKeyword : kLegacyKeyword;
    CopyWide(out, fallback, kKeywordChars);
    auto value = lumora::platform::InfoPlistValue(setting);
    if (!value || value->type != lumora::platform::PlistValue::Type::String || value->text.empty())
        return;
    std::string text = value->text;
    wchar_t converted[kKeywordChars + 1] = {};
    // The bundle value replaces the fallback only when it converts to non-empty wide text; a
    // failed or empty conversion leaves the fallback in place.
    if (CToolMac::MultiByteToWideChar(text.data(), converted, kKeywordChars + 1) && converted[0] != 0)
        CopyWide(out, converted, kKeywordChars);
}

} // namespace projector_keyword

// Registers this projector with the pen client, so the client can reach it from the start.
CProjectorNetwork::CProjectorNetwork(CProjectorManager* manager) : CProjector(manager)
{
    m_cFCNClient.SetProjector(this);
}

CProjectorNetwork::~CProjectorNetwork()
{
    // The send thread is stopped and the builders are released before the encoders are deleted.
    StopSendThread();
    DeleteControlCommands();
    {
        // Deleted under the same lock that SetEncryptInfo and ConnectProjector use to replace or
        // read the encoders.
        CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
        delete m_pSessionEncoder;
        m_pSessionEncoder = nullptr;
        delete m_pCounterEncoder;
        m_pCounterEncoder = nullptr;
    }
    // The pen client (a member) ends and joins its thread in its own
    // destructor, after this body and before the base frees the session
    // client.
    std::lock_guard<std::mutex> lock(m_mtxPin);
    // The PIN and the narrow keyword are zeroed under the PIN lock before the object's memory is
    // released.
    std::memset(m_ucPin, 0, sizeof m_ucPin);
    m_nPinLength = 0;
    std::memset(m_szKeyword, 0, sizeof m_szKeyword);
}

CVaskProjectionClientNetwork* CProjectorNetwork::GetVaskProjectionClientNetwork()
{
    // Returns null when the session client is missing or is not the network kind; every caller
    // here treats null as failure.
    return dynamic_cast<CVaskProjectionClientNetwork*>(m_pVaskProjectionClient);
}

// --- Sending and session notices of a generation --------------------------------

bool CProjectorNetwork::VerifyPconError(bool) { return false; }

// Returning 0 lets SendPictureWithFailureRule go on; any other value ends it and becomes its
// result.
int CProjectorNetwork::RefusePictureSend(const wchar_t*) { return 0; }

// Failure handling here is a single error notice to the session client, naming the channel and
// cause.
void CProjectorNetwork::ReactToFailedSend(int place, int cause, const wchar_t*) { PostSendError(place, cause); }

void CProjectorNetwork::OnSessionNoticeAccepted(int, const wchar_t*) {}

// Builds a zeroed CONNECT_RETINFO and fills in the projector, place and cause. It is dropped when
// no session client exists.
void CProjectorNetwork::PostSendError(int place, int cause)
{
    CONNECT_RETINFO notice{};
    FillSendErrorNotice(&notice, GetProjectorID(), place, cause);
    if (CVaskProjectionClient* client = GetVaskProjectionClient())
        client->CallbackMessage(kNoticeError, &notice, sizeof notice);
}

// Results: -1 with no picture builder, -2 with a null frame, the refusal code from
// RefusePictureSend, otherwise the builder's send result. When the projector cannot take data or
// the picture channel is not connecting, nothing is sent and 0 is returned.
int CProjectorNetwork::SendPictureWithFailureRule(CEncodeChunkList* frame, const wchar_t* logName)
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    if (!picture)
        return -1;
    if (!frame)
        return -2;
    if (const int refused = RefusePictureSend(logName); refused != 0)
        return refused;
    // The send timer starts only after the early returns, so refused or invalid calls are not
    // recorded.
    m_cPerformanceRecorder.InitSnedTime();
    m_cPerformanceRecorder.StartRecordSendTime(kSendTimeSlot);

    int result = 0;
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    if (CanSendToProjector() && client && client->IsConnectingPconPicture())
        result = picture->SendPictureCommand(frame);

    // Refused before the stream's screen format: nothing was written and
    // the channel is sound; the picture cycle sends the format and a whole
    // picture next.
    const bool failed = result != 0 && result != CPictureControlCommand::kErrorScreenFormatOwed;
    // The failure branch runs only when VerifyPconError, called with false for the picture
    // channel, confirms the error.
    if (failed && VerifyPconError(false)) {
        PauseAfterFailedSend();
        // Negative results collapse into one cause code; positive ones pass as they are. For
        // example, -5 becomes kCauseNegativeSend and 7 stays 7.
        const int code = result < 0 ? kCauseNegativeSend : result;
        ControllerLog(L"%ls. %ld. projectorID=%d, Error SendPconPictureData (nErrorCode=%d)", LOG_AT(logName),
                      GetProjectorID(), code);
        ReactToFailedSend(kPlacePictureChannel, code, logName);
    }

    // Timing is stopped and written out on both the success and failure paths, with the current
    // tick added to slot 0.
    m_cPerformanceRecorder.StopRecordSendTime(kSendTimeSlot);
    m_cPerformanceRecorder.AddSendTime(0, CToolMac::GetTickCount());
    m_cPerformanceRecorder.OutputSendTime(GetProjectorID());
    return result;
}

// Returns -3 for null blocks and 0 when audio sending is off or no audio builder exists. Unlike
// pictures, every nonzero result is treated as a failure, with true passed to VerifyPconError.
int CProjectorNetwork::SendAudioWithFailureRule(CMemList* blocks, const wchar_t* logName)
{
    if (!blocks)
        return -3;
    int result = 0;
    std::shared_ptr<CPictureControlCommand> audio = GetAudioControlCommand();
    if (IsCanAudioSending() && audio)
        result = audio->SendAudioCommand(blocks);
    if (result != 0 && VerifyPconError(true)) {
        PauseAfterFailedSend();
        const int code = result < 0 ? kCauseNegativeSend : result;
        ControllerLog(L"%ls. %ld. Error SendPconAudioData (nErroCode=%d)", LOG_AT(logName), code);
        ReactToFailedSend(kPlaceAudioChannel, code, logName);
    }
    return result;
}

// Audio can go out only when the projector accepts data and the network client's audio channel is
// connecting.
bool CProjectorNetwork::CanSendAudioNow()
{
    if (!CanSendToProjector())
        return false;
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    return client && client->IsConnectingPconAudio();
}

// The base class handles the notice first, and a nonzero result stops everything here. A first
// connection then starts projection. Any connection or reconnection sets play mode. A projector
// start command sets the chosen mode, but only while projection is not yet marked started.
int CProjectorNetwork::ReactToSessionNotice(int code, void* data, int size, const wchar_t* logName)
{
    ControllerLog(L"%ls. %ld. nCode=%d pParam=%p nParamSize=%d ", LOG_AT(logName), code, data, size);
    int result = CProjector::CallbackMessage(code, data, size);
    if (result != 0) {
        ControllerLog(L"%ls. %ld. CallbackMessage nRet=%d", LOG_AT(logName), result);
        return result;
    }
    OnSessionNoticeAccepted(code, logName);
    // StartProjection runs only on a first connection, not on a reconnection.
    if (code == e_ConnectSuccess) {
        result = StartProjection();
        if (result != 0) {
            ControllerLog(L"%ls. %ld. StartProjection nRet=%d", LOG_AT(logName), result);
            return result;
        }
    }
    if ((code == e_ConnectSuccess || code == e_ReconnectSuccess) && CanSendToProjector()) {
        CVaskProjectionClient* client = GetVaskProjectionClient();
        // Marking projection started here means a later projector start command will not set the
        // mode a second time.
        if (client && !client->IsSupportedServerControl())
            SetStartedProjection(true);
        result = SetProjectionMode(kModePlay);
        if (result != 0) {
            ControllerLog(L"%ls. %ld. SetProjectionMode nRet=%d", LOG_AT(logName), result);
            return result;
        }
        return 0;
    }
    if (code == e_ProjectorCommand && IsProjectorStartCommand(data, size) && CanSendToProjector() &&
        !IsStartedProjection()) {
        SetStartedProjection(true);
        int mode = InitialProjectionMode();
        // exchange reads and clears the pending mode in one atomic step, so it is used at most
        // once; -1 means none. With 4 pending, mode 4 is set and the field returns to -1.
        const int pending = m_nPendingModeParameter.exchange(-1);
        if (pending != -1)
            mode = pending;
        result = SetProjectionMode(mode);
        if (result != 0) {
            ControllerLog(L"%ls. %ld. SetProjectionMode nRet=%d", LOG_AT(logName), result);
            return result;
        }
        OnProjectionStartedByProjector();
    }
    return 0;
}

// --- Connection --------------------------------------------------------------

void CProjectorNetwork::ChooseKeyword(wchar_t out[kKeywordChars + 1], const wchar_t* userKeyword, int encryptType,
                                      bool needKeyword, bool connectionIdentifier, bool quickConnection,
                                      bool dongleKind)
{
    // The whole buffer, terminator included, is cleared before either source is copied in.
    std::wmemset(out, 0, kKeywordChars + 1);
    // The default keyword is used for counter encryption when no keyword is required, and for
    // quick or dongle connections. The user's keyword is used only otherwise: for example, AES
    // with a normal connection takes the user's text, while counter encryption without a required
    // keyword takes the default even if the user typed one.
    bool useDefault = true;
    if (encryptType == kShareEncryptCounter && !needKeyword)
        useDefault = true;
    else if (!quickConnection && !dongleKind)
        useDefault = false;
    if (useDefault)
        projector_keyword::DefaultConnectionKeyword(connectionIdentifier, out);
    else
        CopyWide(out, userKeyword, kKeywordChars);
}

// Builds one picture or audio builder. ConnectProjector calls it for each channel and converts the
// result into a shared pointer.
std::unique_ptr<CPictureControlCommand> CProjectorNetwork::CreatePictureControlCommand()
{
    return std::make_unique<CPictureControlCommand>();
}

// Both builders are swapped in one locked step. The old ones end up in the parameters and are
// released when the function returns.
void CProjectorNetwork::ReplaceControlCommands(std::shared_ptr<CPictureControlCommand> picture,
                                               std::shared_ptr<CPictureControlCommand> audio)
{
    {
        std::lock_guard<std::mutex> lock(m_mtxCommands);
        m_pPictureCommand.swap(picture);
        m_pAudioCommand.swap(audio);
    }
    // The replaced builders are released here, outside the lock: when no
    // other thread still holds them, their destructors run now.
}

// Returns a copy of the shared pointer, which keeps the builder alive for the caller even if
// ReplaceControlCommands swaps it out meanwhile.
std::shared_ptr<CPictureControlCommand> CProjectorNetwork::GetPictureControlCommand() const
{
    std::lock_guard<std::mutex> lock(m_mtxCommands);
    return m_pPictureCommand;
}

std::shared_ptr<CPictureControlCommand> CProjectorNetwork::GetAudioControlCommand() const
{
    std::lock_guard<std::mutex> lock(m_mtxCommands);
    return m_pAudioCommand;
}

// Order matters here: the keyword is stored before SetEncryptInfo, because SetEncryptInfo builds
// the counter encoder from m_szKeyword. The builders are installed and the pending mode cleared
// before the client connects. Returns -1 if a builder cannot be made, kNoClient without a session
// client, otherwise the client's result.
int CProjectorNetwork::ConnectProjector(wchar_t* keyword, int, CapabilityList* capabilities, bool audio,
                                        bool quickConnection, int connectKind)
{
    PJ_LOG(L"%ls. %ld", LOG_AT(L"CProjectorNetwork::ConnectProjector"));
    // The type comes from the projector's capability together with the encrypt mode, not from the
    // user.
    int type = GetEncryptType(GetEncryptMode() != 0);

    bool needKeyword = m_pProjectorInfo ? m_pProjectorInfo->m_bNeedKeyword : false;
    bool identifier = m_cCapability.isSupportConnectionIdentifier();
    // One more element than the keyword field, so the text is always
    // terminated before the conversion.
    wchar_t wide[kKeywordChars + 1];
    ChooseKeyword(wide, keyword, type, needKeyword, identifier, quickConnection, CTool::IsMartenMode(connectKind));

    // Bounded: stops at a character boundary inside the 17 bytes.
    std::memset(m_szKeyword, 0, sizeof m_szKeyword);
    // The narrow copy in m_szKeyword outlives this call: SetEncryptInfo later takes it as key
    // material for the counter encoder.
    CToolMac::WideCharToMultiByte(wide, m_szKeyword, kNarrowKeywordSize);

    // With counter encryption the client is given an empty keyword, while the narrow copy stays
    // for the counter encoder.
    if (type == kShareEncryptCounter)
        std::wmemset(wide, 0, kKeywordChars + 1);

    // The key stays null for other types. Passing a null key to SetEncryptInfo builds the session
    // encoder from the built-in PN key, and its key is read back under the lock.
    unsigned char* key = nullptr;
    if (type == kShareEncryptAES || type == kShareEncryptCounter) {
        SetEncryptInfo(type, nullptr, false);
        CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
        if (m_pSessionEncoder)
            key = m_pSessionEncoder->getEncryptKey();
    }

    // Both builders are made before either is put in place, so no other
    // thread sees a new picture builder beside the previous audio one.
    std::shared_ptr<CPictureControlCommand> picture = CreatePictureControlCommand();
    if (!picture) {
        DeleteControlCommands();
        return -1;
    }
    // The audio flag is recorded whether or not an audio builder is made. With audio off, the
    // audio builder is replaced by null.
    SetAudioSending(audio);
    std::shared_ptr<CPictureControlCommand> audioCommand;
    if (audio) {
        audioCommand = CreatePictureControlCommand();
        if (!audioCommand) {
            DeleteControlCommands();
            return -1;
        }
    }
    ReplaceControlCommands(std::move(picture), std::move(audioCommand));
    // Clears any mode left from an earlier connection, so the next projector start command uses
    // InitialProjectionMode unless a new one is queued.
    m_nPendingModeParameter = -1;

    if (!m_pVaskProjectionClient)
        return kNoClient;
    m_pVaskProjectionClient->SetConnectFlag(true, false);
    return m_pVaskProjectionClient->ConnectProjector(GetAttachDisplay(), wide, capabilities, audio, type, key);
}

// The builders are released even when no network client exists, in which case -1 is returned. Both
// reconnect waits are cleared before the client disconnects.
int CProjectorNetwork::DisconnectProjector(bool flag)
{
    static const wchar_t* const kName = L"CProjectorNetwork::DisconnectProjector";
    PJ_LOG(L"%ls. %ld, projectorID=%d", LOG_AT(kName), GetProjectorID());
    DeleteControlCommands();
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    if (!client) {
        PJ_LOG(L"%ls. %ld !GetVaskProjectionClientNetwork(). nRet=%d", LOG_AT(kName), -1);
        return -1;
    }
    PJ_LOG(L"%ls. %ld SetWaitFCNOnlyReconnect(false)", LOG_AT(kName));
    SetWaitFCNOnlyReconnect(false);
    PJ_LOG(L"%ls. %ld SetWaitReconnect(false)", LOG_AT(kName));
    SetWaitReconnect(false, -1, -1);
    return client->DisconnectProjector(flag, true);
}

// False when no session client exists.
bool CProjectorNetwork::IsConnected() { return m_pVaskProjectionClient && m_pVaskProjectionClient->IsConnected(); }

bool CProjectorNetwork::IsVaskConnected()
{
    return m_pVaskProjectionClient && m_pVaskProjectionClient->IsVaskConnected();
}

// Only a network client can report a reconnect in progress; any other client kind reads as not
// reconnecting.
bool CProjectorNetwork::IsNowReconnecting()
{
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    return client && client->GetRetryConnectingFlg();
}

// With request true, only `value` is sent as a movie request and `mode` is ignored; otherwise mode
// and value go out as VSF control. Returns -1 without a network client.
int CProjectorNetwork::SendMovieSendingControl(int mode, int value, bool request)
{
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    if (!client)
        return -1;
    return request ? client->SendReqMovie(value) : client->SendVSFControl(mode, value);
}

int CProjectorNetwork::SendUpdateClientResolution(unsigned char id)
{
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    return client ? client->SendUpdateClientResolution(id) : -1;
}

// --- Data channels -------------------------------------------------------------

void CProjectorNetwork::FillSetupParam(_PCONSETUP_PARAM* param, bool audio)
{
    // The parameters are cleared first, so fields not set below keep their cleared values. The
    // address is filled only when projector information exists.
    param->Clear();
    if (m_pProjectorInfo)
        param->address = m_pProjectorInfo->m_cLocalIPAddr;
    int type = GetEncryptType(GetEncryptMode() != 0);
    // Types 1 and 2 pass through unchanged. Type 3 adds RC, RS, TK and DEK, plus a counter start
    // chosen by channel: audio or picture. Any other type is sent as 0, meaning no encryption.
    switch (type) {
    case 1:
    case 2:
        param->nEncryptType = type;
        break;
    case 3: {
        param->nEncryptType = 3;
        param->nRC = GetRC();
        param->nRS = GetRS();
        param->nTK = GetTK();
        // Without a DEK the cleared key bytes stay in place.
        if (unsigned char* dek = GetDEK())
            std::memcpy(param->DEK, dek, _PCONSETUP_PARAM::kDEKSize);
        param->nCounterStart = audio ? session_crypto::kCtrStartAudio : session_crypto::kCtrStartPicture;
        break;
    }
    default:
        param->nEncryptType = 0;
        break;
    }
}

// Does nothing without a picture builder. This object is the callback context, so it must outlive
// the builder's use of the callbacks.
void CProjectorNetwork::SetupPictureControlImage()
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    if (!picture)
        return;
    _PCONSETUP_PARAM param;
    FillSetupParam(&param, false);
    // Each opening of the channel starts a stream of its own, which such a
    // projector reads from a screen format on.
    if (IsSupportChangeConfiguration())
        picture->BeginStreamOwingScreenFormat();
    picture->Setup(&param, &PictureSendCallback, &FrameSizeCallback, this);
}

// False when no picture builder exists.
bool CProjectorNetwork::IsScreenFormatOwed()
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    return picture && picture->IsScreenFormatOwed();
}

// The audio channel gets no frame-size callback, only the send callback.
void CProjectorNetwork::SetupPictureControlAudio()
{
    std::shared_ptr<CPictureControlCommand> audio = GetAudioControlCommand();
    if (!audio)
        return;
    _PCONSETUP_PARAM param;
    FillSetupParam(&param, true);
    audio->Setup(&param, &AudioSendCallback, nullptr, this);
}

// Does nothing when the client is not the network kind.
void CProjectorNetwork::AbortPictureSending()
{
    if (CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork())
        client->ShutdownPConPicture();
}

void CProjectorNetwork::AbortAudioSending()
{
    if (CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork())
        client->ShutdownPConAudio();
}

// Static, so the builder can call it through a plain function pointer; `context` is the projector
// passed to Setup. Returns -1 without a context or network client. `size` is cast to int, so
// values above INT_MAX would turn negative.
int CProjectorNetwork::PictureSendCallback(void* context, unsigned char* data, unsigned int size)
{
    auto* projector = static_cast<CProjectorNetwork*>(context);
    if (!projector)
        return -1;
    CVaskProjectionClientNetwork* client = projector->GetVaskProjectionClientNetwork();
    return client ? client->SendPconPictureData(data, static_cast<int>(size)) : -1;
}

int CProjectorNetwork::AudioSendCallback(void* context, unsigned char* data, unsigned int size)
{
    auto* projector = static_cast<CProjectorNetwork*>(context);
    if (!projector)
        return -1;
    CVaskProjectionClientNetwork* client = projector->GetVaskProjectionClientNetwork();
    return client ? client->SendPconAudioData(data, static_cast<int>(size)) : -1;
}

// Reports the frame size to the client only in Marten connect mode; otherwise it returns 0 and
// does nothing.
int CProjectorNetwork::FrameSizeCallback(void* context, unsigned int size)
{
    auto* projector = static_cast<CProjectorNetwork*>(context);
    if (!projector)
        return -1;
    CVaskProjectionClientNetwork* client = projector->GetVaskProjectionClientNetwork();
    if (!client)
        return -1;
    CProjectorManager* manager = projector->GetProjectorManager();
    if (manager && CTool::IsMartenMode(manager->GetConncectMode()))
        return client->SetPcon1FrameSize(static_cast<int>(size));
    return 0;
}

// Returns -1 for a null id and -2 without a picture builder. Otherwise the builder writes the
// identifier command for channel 0 into `out` and sets `length`.
int CProjectorNetwork::CreateIdentifierPicture(unsigned char* id, unsigned char parameter, unsigned char* out,
                                               unsigned int* length)
{
    if (!id) {
        PJ_LOG(L"ID is null");
        return -1;
    }
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    if (!picture) {
        PJ_LOG(L"Pcon is null");
        return -2;
    }
    return picture->CreateIdentifierCommand(id, 0, parameter, out, length);
}

// The picture builder is still required (-2 without it). No audio builder yields 0 with nothing
// written, as when audio is off. Channel 1 marks audio.
int CProjectorNetwork::CreateIdentifierAudio(unsigned char* id, unsigned char parameter, unsigned char* out,
                                             unsigned int* length)
{
    if (!id) {
        PJ_LOG(L"ID is null");
        return -1;
    }
    if (!GetPictureControlCommand()) {
        PJ_LOG(L"Pcon is null");
        return -2;
    }
    std::shared_ptr<CPictureControlCommand> audio = GetAudioControlCommand();
    if (!audio)
        return 0;
    return audio->CreateIdentifierCommand(id, 1, parameter, out, length);
}

// Same as the full form, with the display size and work area all zero.
int CProjectorNetwork::ChangeConfiguration(int width, int height, int bpp)
{
    return ChangeConfiguration(width, height, bpp, 0, 0, 0, 0, 0, 0, false);
}

// Returns -1 without a picture builder, -2 when the projector cannot take data, and -3 when it
// lacks configuration change. The last argument is ignored.
int CProjectorNetwork::ChangeConfiguration(int width, int height, int bpp, int displayWidth, int displayHeight,
                                           int workX, int workY, int workWidth, int workHeight, bool)
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    if (!picture)
        return -1;
    if (!CanSendToProjector())
        return -2;
    if (!IsSupportChangeConfiguration())
        return -3;
    // Projectors with this capability get at least 16 bits per pixel; 8 is raised to 16, while 24
    // is left as it is.
    if (m_cCapability.isVolm2Hoxe() && bpp < 16)
        bpp = 16;
    SETWORKAREAINFO workArea{};
    SETWORKAREAINFO* attached = nullptr;
    // The work area is attached only for interactive pen correction. Each value is cut to 16 bits,
    // so 70000 becomes 4464.
    if (IsSupportInteractivePenCorrection()) {
        workArea.nDisplayWidth = static_cast<uint16_t>(displayWidth);
        workArea.nDisplayHeight = static_cast<uint16_t>(displayHeight);
        workArea.nWorkAreaOffsetX = static_cast<uint16_t>(workX);
        workArea.nWorkAreaOffsetY = static_cast<uint16_t>(workY);
        workArea.nWorkAreaWidth = static_cast<uint16_t>(workWidth);
        workArea.nWorkAreaHeight = static_cast<uint16_t>(workHeight);
        attached = &workArea;
        PJ_LOG(L"%ls. %ld Support interactive pen position correction.",
               LOG_AT(L"CProjectorNetwork::ChangeConfiguration"));
    }
    return picture->SendScreenFormatCommand(width, height, bpp, attached);
}

// --- Encryption --------------------------------------------------------------

int CProjectorNetwork::SetEncryptInfo(int type, unsigned char* key, bool keepCounter)
{
    // Asked before the lock: GetEncryptType reads only the capability.
    int projectorType = GetEncryptType(GetEncryptMode() != 0);
    // TK is read before the lock and is used only when the projector's type is counter encryption.
    uint64_t tk = projectorType == kShareEncryptCounter ? GetTK() : 0;
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    // Removing encryption always drops the session encoder, and drops the counter encoder too
    // unless keepCounter is set. It returns 1.
    if (type == kShareEncryptNone) {
        delete m_pSessionEncoder;
        m_pSessionEncoder = nullptr;
        if (!keepCounter) {
            delete m_pCounterEncoder;
            m_pCounterEncoder = nullptr;
        }
        m_nShareEncryptType = kShareEncryptNone;
        return 1;
    }
    m_nShareEncryptType = type;
    // A supplied key is read as little-endian and XORed with TK when the projector uses counter
    // encryption. It is then written back as little-endian and expanded by CreatePNEnckeys into
    // one half key. Without a key, the built-in PN key is the half. The 16-byte AES key is that
    // half twice: h then h.
    if (type == kShareEncryptAES || type == kShareEncryptCounter) {
        delete m_pSessionEncoder;
        m_pSessionEncoder = nullptr;
        unsigned char aesKey[16];
        unsigned char half[Encrypt::kKeySize];
        if (key) {
            uint64_t value = LoadLE64(key);
            if (projectorType == kShareEncryptCounter)
                value ^= tk;
            unsigned char in[Encrypt::kKeySize];
            ByteWriter(in, sizeof in).u64le(value);
            Encrypt::CreatePNEnckeys(in, half);
        } else {
            Encrypt::copyPNKey(half);
        }
        std::memcpy(aesKey, half, Encrypt::kKeySize);
        std::memcpy(aesKey + Encrypt::kKeySize, half, Encrypt::kKeySize);
        m_pSessionEncoder = Encrypt::createAESEncoder(aesKey);
        // The key buffers are zeroed once the encoder holds its own key.
        std::memset(aesKey, 0, sizeof aesKey);
        std::memset(half, 0, sizeof half);
    }
    // The counter encoder is rebuilt from the narrow keyword that ConnectProjector stored;
    // keepCounter keeps the existing one.
    if (type == kShareEncryptCounter && !keepCounter) {
        delete m_pCounterEncoder;
        m_pCounterEncoder = Encrypt::createAESZKCTREncoder(
            session_crypto::kCtrStartShareInformation, reinterpret_cast<const unsigned char*>(m_szKeyword),
            static_cast<int>(std::strlen(m_szKeyword)));
    }
    // For types other than AES or counter the session encoder is left as it was, so the result
    // reflects any earlier encoder.
    return m_pSessionEncoder ? 1 : 0;
}

// Read under the lock, since SetEncryptInfo changes it from other calls.
int CProjectorNetwork::GetShareEncryptType()
{
    CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
    return m_nShareEncryptType;
}

bool CProjectorNetwork::IsEncryptInfo() { return GetShareEncryptType() != kShareEncryptNone; }

// Writes nothing when `info` is null or no picture builder exists. Projector type 1 maps to info
// type 1, with the 8-byte PN key repeated to fill 16 bytes. Type 3 maps to info type 2, with the
// DEK, RC, RS and the audio counter start, the numbers written as little-endian. Every other type
// maps to 0.
void CProjectorNetwork::GetEncryptInfo(encrypt_info* info)
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    if (!info || !picture)
        return;
    int type = GetEncryptType(GetEncryptMode() != 0);
    if (type == 1) {
        info->type = 1;
        if (unsigned char* pn = picture->GetEncryptKeyPN()) {
            std::memcpy(info->key, pn, 8);
            std::memcpy(info->key + 8, pn, 8);
        }
    } else if (type == 3) {
        info->type = 2;
        if (unsigned char* dek = GetDEK())
            std::memcpy(info->key, dek, 16);
        ByteWriter(info->rc, sizeof info->rc).u64le(GetRC());
        ByteWriter(info->rs, sizeof info->rs).u64le(GetRS());
        ByteWriter(info->counterStart, sizeof info->counterStart).u64le(session_crypto::kCtrStartAudio);
    } else {
        info->type = 0;
    }
}

// Null without a picture builder; the pointer stays valid only while that builder lives.
unsigned char* CProjectorNetwork::GetEncryptKey()
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    return picture ? picture->GetEncryptKey() : nullptr;
}

// --- Shared whiteboard ---------------------------------------------------------

void CProjectorNetwork::SetSharedWBPinCode(unsigned int length, unsigned char* pin)
{
    std::lock_guard<std::mutex> lock(m_mtxPin);
    // A null PIN or zero length clears the stored PIN.
    if (!pin || length == 0) {
        m_nPinLength = 0;
        std::memset(m_ucPin, 0, sizeof m_ucPin);
        return;
    }
    // A length of 16 or more is ignored and the previous PIN stays, so stored PINs run from 1 to
    // 15 bytes.
    if (length >= 16)
        return;
    std::memcpy(m_ucPin, pin, length);
    // Nothing of a longer earlier PIN stays behind the new one.
    std::memset(m_ucPin + length, 0, sizeof m_ucPin - length);
    m_nPinLength = length;
}

// `pin` must have room for the stored length, at most 15 bytes. With no PIN stored, nothing is
// written and 0 is returned.
unsigned int CProjectorNetwork::GetSharedWBPinCode(unsigned char* pin)
{
    std::lock_guard<std::mutex> lock(m_mtxPin);
    if (!pin || m_nPinLength == 0)
        return 0;
    std::memcpy(pin, m_ucPin, m_nPinLength);
    return m_nPinLength;
}

// --- Pen forwarding ------------------------------------------------------------

bool CProjectorNetwork::IsAllowFCN()
{
    // Forwarding is allowed only when the use flag and the projector's forward status are both
    // nonzero; missing projector information counts as status 0.
    static const wchar_t* const kName = L"CProjectorNetwork::IsAllowFCN";
    int status = m_pProjectorInfo ? static_cast<int>(m_pProjectorInfo->m_nFwdStatus) : 0;
    PJ_LOG(L"%ls. %ld UseFCNFlg:%d, FwdStatus:%d", LOG_AT(kName), GetUseFCNFlg(), status);
    bool allow = GetUseFCNFlg() != 0 && status != 0;
    PJ_LOG(L"%ls. %ld Ret:%d", LOG_AT(kName), static_cast<int>(allow));
    return allow;
}

// Returns 0 without touching the pen client when forwarding is not allowed or the capability lacks
// network forwarding. Otherwise it passes the projector's forwarding capabilities to the client
// and returns its result.
int CProjectorNetwork::CheckFCNFunction()
{
    if (!IsAllowFCN())
        return 0;
    if (!m_cCapability.getForwardCoordinatesviaNetwork())
        return 0;
    int result = m_cFCNClient.SetPrjSupportInfo(
        m_cCapability.isSupportForwardCoordinatesviaNetwork(), m_cCapability.isFCNSupportTCP(),
        m_cCapability.isFCNSupportUDP(), m_cCapability.isFCNSupportRFBPlus(), m_cCapability.isFCNSupportVASK(),
        m_cCapability.isFCNSupportAES(), m_cCapability.isFCNSupportDES(), m_cCapability.isFCNSupportAESZKCTR(),
        m_cCapability.getFCNMaxSupportVersion(), m_cCapability.getFCNMinSupportVersion(),
        m_cCapability.getFCNMaxPosX(), m_cCapability.getFCNMaxPosY(), false, 0);
    PJ_LOG(L"%ls. %ld ******** ChceckFCNonRWD SetPrjSupportInfo=%d", LOG_AT(L"CProjectorNetwork::CheckFCNFunction"),
           result);
    return result;
}

// Needs the picture builder (-1 without it), since its PN key goes to the pen client. Without an
// attached display, the screen counts as nothing, with position and size all zero.
int CProjectorNetwork::InitFCN(int projectorId, CIPAddress& computer, CIPAddress& projector, int port,
                               IFCNTranslater* translater, bool flag, unsigned int value)
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    if (!picture)
        return -1;
    CDisplay* display = GetAttachDisplay();
    bool nothing = display ? display->IsDisplayNothing() : true;
    int x = display ? display->GetScreenX() : 0;
    int y = display ? display->GetScreenY() : 0;
    int width = display ? display->GetWidth() : 0;
    int height = display ? display->GetHeight() : 0;
    return m_cFCNClient.Init(projectorId, computer, projector, port, GetEncryptType(GetEncryptMode() != 0),
                             picture->GetEncryptKeyPN(), translater, flag, value, nothing, x, y, width,
                             height, GetRC(), GetRS(), GetDEK());
}

// Both start and stop return the pen client's result as is.
int CProjectorNetwork::StartFCN() { return m_cFCNClient.Start(); }

int CProjectorNetwork::StopFCN() { return m_cFCNClient.Stop(); }

void CProjectorNetwork::GetUseFCNInfo(int* protocol, int* connectionType, int* version, int* port)
{
    m_cFCNClient.GetUseFCNInfo(protocol, connectionType, version, port);
}

void CProjectorNetwork::SetUseFCNInfo(int protocol, int connectionType, int version, int port, int deviceCount)
{
    m_cFCNClient.SetUseFCNInfo(protocol, connectionType, version, port, deviceCount);
}

void CProjectorNetwork::SetFcnRunStatus(bool run) { m_cFCNClient.SetFCNRunStatus(run); }

// Reports running while either the base projector or the pen client still runs, so teardown can
// wait for both.
bool CProjectorNetwork::StillRunning() { return CProjector::StillRunning() || m_cFCNClient.StillRunning(); }

// Acts only while a pen-only reconnect is awaited and at least kFCNOnlyReconnectWaitMs has passed
// since the wait began. The early returns for a missing client leave the wait set, so a later call
// retries. Once the network client exists, the wait is cleared whether or not the command was
// sent.
void CProjectorNetwork::NextFCNOnlyReconnectCmd(bool encryptOn)
{
    static const wchar_t* const kName = L"CProjectorNetwork::NextFCNOnlyReconnectCmd";
    if (!IsWaitFCNOnlyReconnect())
        return;
    if (TicksSince(GetWaitFCNOnlyReconnectTick(), CToolMac::GetTickCount()) < kFCNOnlyReconnectWaitMs)
        return;
    if (!m_pVaskProjectionClient) {
        PJ_LOG(L"%ls. %ld NotVasklient!!", LOG_AT(kName));
        return;
    }
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    if (!client) {
        PJ_LOG(L"%ls. %ld NotVasklient2!!", LOG_AT(kName));
        return;
    }
    if (client->IsConnecctingPconInteractiveFlg()) {
        PJ_LOG(L"%ls. %ld Send.", LOG_AT(kName));
        // The key lives in the picture builder: held while the command is made.
        const std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
        // The key is null without a picture builder; the shared pointer keeps the builder, and so
        // its key, alive during the call.
        client->StartFwdPenData(GetEncryptType(encryptOn), picture ? picture->GetEncryptKey() : nullptr);
        PJ_LOG(L"%ls. %ld SetWaitFCNOnlyReconnect(false)", LOG_AT(kName));
    } else {
        PJ_LOG(L"%ls. %ld NotConnectingPcon.", LOG_AT(kName));
    }
    SetWaitFCNOnlyReconnect(false);
}
