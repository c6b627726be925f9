// The picture and audio data channels of a session client: opening them to
// the projector's data port, writing the framed buffers the projector's send
// threads hand over, and closing them.
#include <atomic>
#include <cerrno>
#include "Engine/common/LogSite.h"
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/SessionSocket.h"

namespace {

// The function names put in front of each log line through LOG_AT. ShutdownPConPicture and
// ShutdownPConAudio log under the Stop names, so their lines read as part of the matching Stop
// path.
constexpr wchar_t kStartPCon[] = L"CVaskProjectionClientNetwork::StartPCon()";
constexpr wchar_t kStartPicture[] = L"CVaskProjectionClientNetwork::StartPConPicture()";
constexpr wchar_t kStartAudio[] = L"CVaskProjectionClientNetwork::StartPConAudio()";
constexpr wchar_t kStopPCon[] = L"CVaskProjectionClientNetwork::StopPCon()";
constexpr wchar_t kStopPicture[] = L"CVaskProjectionClientNetwork::StopPConPicture()";
constexpr wchar_t kStopAudio[] = L"CVaskProjectionClientNetwork::StopPConAudio()";
constexpr wchar_t kSendPicture[] = L"CVaskProjectionClientNetwork::SendPconPictureData()";
constexpr wchar_t kSendAudio[] = L"CVaskProjectionClientNetwork::SendPconAudioData()";
constexpr wchar_t kFrameSize[] = L"CVaskProjectionClientNetwork::SetPcon1FrameSize()";

// connect errors after which the channel still counts as open.
bool ConnectErrorGoesOn(int error)
{
    // With these errors StartPConChannel ignores the failed connect. It carries on, marks the
    // channel open and returns 0. Any other connect error makes it return -4 with the new
    // descriptor still stored in the channel's slot.
    return error == EADDRNOTAVAIL || error == EHOSTUNREACH || error == ENETUNREACH;
}

// A send after the projector's reset fails with ECONNRESET, or with EPIPE
// once the reset followed its FIN: both are the connection lost (1).
int SendErrorResult(int error)
{
    // SendPconData returns this value unchanged. The send methods can therefore give 1 for a lost
    // connection, 12 for any other errno, 0 when done, or their own negative codes.
    return error == ECONNRESET || error == EPIPE ? 1 : 12;
}

// Shuts the descriptor down, so a send blocked on it returns now, and closes
// it once the sends and shutdowns that took it have let go of it.
void RetireChannelSocket(WQS_PROTOCOL kind, int fd, CallsInFlight& uses)
{
    // The shutdown comes before the wait so that a sender blocked in send on this descriptor is
    // woken and can release its use. If the descriptor were closed first, a sender still holding
    // its number could write to whatever the system opens under that number next.
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, kind);
    if (!socket)
        return;
    socket->shutdown(fd, SHUT_RDWR);
    uses.WaitForOtherThreads();
    socket->closesocket(fd);
}

// Shuts the channel's descriptor down, if it has one, without closing it.
void ShutdownChannelSocket(WQS_PROTOCOL kind, const std::atomic<int>& descriptor, CallsInFlight& uses)
{
    // The use is entered before the descriptor is read. A Stop that swaps the descriptor out then
    // waits in RetireChannelSocket until this shutdown is done, so fd stays open until this
    // function returns.
    CallsInFlight::Entered use = uses.EnterCall();
    const int fd = descriptor.load();
    if (fd == -1)
        return;
    CWQSSocketWrapping facade;
    if (CWQSSocketWrapping* socket = CreateSessionSocket(facade, kind))
        socket->shutdown(fd, SHUT_RDWR);
}

} // namespace

// Bundles one channel's members so that StartPConChannel serves both the picture and the audio
// channel. The pointers aim into the client itself. protocol picks the socket wrapper, socket is
// the descriptor slot (-1 when empty), open is the connecting flag, uses counts the calls still on
// the descriptor, function tags the log lines, and audio selects the audio-only steps.
struct CVaskProjectionClientNetwork::PconChannel {
    WQS_PROTOCOL protocol;
    std::atomic<int>* socket;
    std::atomic<bool>* open;
    CallsInFlight* uses;
    const wchar_t* function;
    bool audio;
};

// The unique ID is the computer address's 32-bit value from GetAddrN32. StartPConChannel reverses
// its four bytes before passing them to the identifier builders.
unsigned int CVaskProjectionClientNetwork::GetPconAuthUniqueID()
{
    return GetPCIPAddress().GetAddrN32();
}

// m_mtxPcon keeps a Start and a StopPCon from interleaving. The channels open in a fixed order:
// picture, then audio (only when the projector sends audio), then the FCN channel (only when
// allowed). The first nonzero result is returned and the later steps are skipped. Channels already
// opened stay open until StopPCon. With no projector, only the picture channel is opened.
int CVaskProjectionClientNetwork::StartPCon(bool identifier)
{
    std::lock_guard lock(m_mtxPcon);
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(kStartPCon), GetProjectorID());
    SteerSessionStatus(VaskClientStatus::PconConnecting);

    int result = StartPConPicture(identifier);
    ControllerLog(L"%ls. %ld ******** CheckFCNonRWD StartPConPicture=%d ********", LOG_AT(kStartPCon),
        result);
    if (result != 0)
        return result;

    ISessionProjector* projector = m_pProjector.load();
    if (projector && projector->IsAudioSending()) {
        result = StartPConAudio(identifier);
        ControllerLog(L"%ls. %ld ******** CheckFCNonRWD StartPconAudio=%d ********", LOG_AT(kStartPCon),
            result);
        if (result != 0)
            return result;
    }

    if (projector && projector->IsAllowFCN()) {
        // Set before StartFwFCN and left set even when that call fails. StopPCon clears it again
        // when IsAllowFCN holds.
        m_bConnectingPconInteractive = true;
        result = StartFwFCN();
        ControllerLog(L"%ls. %ld ******** CheckFCNonRWD StartFwFCN=%d ********", LOG_AT(kStartPCon),
            result);
        if (result != 0) {
            ControllerLog(L"%ls. %ld StartFCN nRet=%d", LOG_AT(kStartPCon), result);
            return result;
        }
    }
    return 0;
}

int CVaskProjectionClientNetwork::StartPConPicture(bool identifier)
{
    const PconChannel channel{WQS_PROTOCOL_PCON_IMAGE, &m_nPconPictureSocket, &m_bConnectingPconPicture,
                              &m_pictureUses, kStartPicture, false};
    return StartPConChannel(channel, identifier);
}

int CVaskProjectionClientNetwork::StartPConAudio(bool identifier)
{
    const PconChannel channel{WQS_PROTOCOL_PCON_AUDIO, &m_nPconAudioSocket, &m_bConnectingPconAudio,
                              &m_audioUses, kStartAudio, true};
    return StartPConChannel(channel, identifier);
}

// Results: -1 when the wrapper or socket cannot be made, -2 for a socket option, -3 for bind, -4
// for connect, and 0 otherwise. The exception is a disconnect in progress, which returns whatever
// the identifier builder gave (0 when none was built).
int CVaskProjectionClientNetwork::StartPConChannel(const PconChannel& channel, bool identifier)
{
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(channel.function), GetProjectorID());
    unsigned char identifierData[kIdentifierSize] = {};
    unsigned int identifierLength = 0;
    ISessionProjector* projector = m_pProjector.load();
    const bool network = projector && projector->IsNetworkProjector();
    int result = 0;

    if (network) {
        if (channel.audio)
            projector->SetupPictureControlAudio();
        else
            projector->SetupPictureControlImage();
    }
    // The ID's bytes are reversed from their memory order. For example, memory bytes 0A 00 00 01
    // become 01 00 00 0A. The length is clipped so that the later send never reads past
    // identifierData.
    if (identifier && network) {
        const uint32_t id = GetPconAuthUniqueID();
        unsigned char raw[4];
        std::memcpy(raw, &id, sizeof raw);
        unsigned char reversed[4] = {raw[3], raw[2], raw[1], raw[0]};
        result = channel.audio ? projector->CreateIdentifierAudio(reversed, 0, identifierData, &identifierLength)
                               : projector->CreateIdentifierPicture(reversed, 0, identifierData, &identifierLength);
        if (identifierLength > kIdentifierSize)
            identifierLength = kIdentifierSize;
    }
    // Checked after the identifier is built but before any socket exists, so a disconnect under
    // way leaves no new descriptor behind.
    if (IsNowDisconnecting()) {
        ControllerLog(L"%ls. %ld IsNowDisconnecting ", LOG_AT(channel.function));
        return result;
    }

    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, channel.protocol);
    if (!socket) {
        SearchThreadLog(L"CWQSSocketWrapping::Create Error!!");
        return -1;
    }
    const int fd = socket->socket(AF_INET, SOCK_STREAM, 0);
    // A socket left from a failed earlier opening is closed, not leaked.
    const int previous = channel.socket->exchange(fd);
    if (previous != -1)
        RetireChannelSocket(channel.protocol, previous, *channel.uses);
    // The slot already holds fd here. After a failed creation it reads -1, any earlier socket has
    // been retired, and IsConnectingPcon* report false.
    if (fd == -1) {
        SearchThreadLog(L"INVALID_SOCKET Error!!");
        return -1;
    }
    // The audio send flag stays lowered from here until the connect and identifier steps succeed.
    // Every early return below leaves it false.
    if (channel.audio && projector)
        projector->UpdateCanAudioSendingFlg(false);
    // On an option, bind or connect failure, the new descriptor stays in the slot. The next
    // Start's exchange or a Stop retires it.
    if (SetPConClientSockOptions(fd, channel.protocol) != 0) {
        SearchThreadLog(L"SetPConClientSockOptions() Error!!");
        return -2;
    }

    // Copies of the record's addresses: the record is shared with the other
    // threads of the projector and is never changed here.
    CIPAddress computer(GetPCIPAddress());
    CIPAddress target(GetProjectorIPAddress());
    // Port 0 lets the system pick the local port. length is filled by GetSockaddr and filled again
    // for the remote address below.
    computer.SetPort(0, true);
    int length = 0;
    sockaddr* local = computer.GetSockaddr(length);
    if (!local || socket->bind(fd, local, length) != 0)
        return -3;

    target.SetPort(kPconPort, true);
    SearchThreadLog(L"UDP sendto %ls", target.GetWString());
    // Zero-filled unless this is an audio channel on a network projector. Only audio connects pass
    // it; picture connects pass nullptr.
    encrypt_info encryption{};
    if (channel.audio && network)
        projector->GetEncryptInfo(&encryption);
    sockaddr* remote = target.GetSockaddr(length);
    if (socket->connect(fd, remote, length, channel.audio ? &encryption : nullptr, identifierData,
                        static_cast<int>(identifierLength)) == -1) {
        const int error = socket->GetLastError();
        ControllerLog(L"%ls. %ld cWQSSocket.connect() Error. cWQSSocket.GetLastError()=%d",
            LOG_AT(channel.function), error);
        if (!ConnectErrorGoesOn(error)) {
            SearchThreadLog(L"connect Error!!(%d:%d)", -4, error);
            return -4;
        }
    }

    // The picture channel counts as open before the identifier is sent. The audio channel counts
    // as open only after that send, together with raising the projector's audio send flag.
    if (!channel.audio)
        *channel.open = true;
    // In the dongle kinds the identifier went with the connect call.
    if (identifier && network && !IsDongleMode() && identifierLength > 0)
        socket->send(fd, reinterpret_cast<const char*>(identifierData), static_cast<int>(identifierLength), 0);
    if (channel.audio) {
        *channel.open = true;
        if (projector)
            projector->UpdateCanAudioSendingFlg(true);
    }
    return 0;
}

// SO_REUSEADDR lets a new channel socket bind while an earlier one lingers. SO_NOSIGPIPE makes a
// send on a broken connection fail with EPIPE instead of raising SIGPIPE, which is what lets
// SendErrorResult see EPIPE. StartPConChannel turns either failure into -2.
int CVaskProjectionClientNetwork::SetPConClientSockOptions(int descriptor, WQS_PROTOCOL kind)
{
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, kind);
    if (!socket)
        return -2;
    const int on = 1;
    const char* value = reinterpret_cast<const char*>(&on);
    if (socket->setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, value, sizeof on) != 0) {
        SearchThreadLog(L"SO_REUSEADDR Error!!");
        return -2;
    }
    if (socket->setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, value, sizeof on) != 0) {
        SearchThreadLog(L"SO_NOSIGPIPE Error!!");
        return -3;
    }
    return 0;
}

// Each Stop swaps its slot to -1, so a second StopPCon finds no descriptors and only clears the
// flags.
void CVaskProjectionClientNetwork::StopPCon()
{
    std::lock_guard lock(m_mtxPcon);
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(kStopPCon), GetProjectorID());
    StopWebRTC();
    StopPConPicture();
    StopPConAudio();
    ISessionProjector* projector = m_pProjector.load();
    if (projector && projector->IsAllowFCN()) {
        m_bConnectingPconInteractive = false;
        projector->StopFCN();
    }
}

void CVaskProjectionClientNetwork::StopPConPicture()
{
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(kStopPicture), GetProjectorID());
    m_bConnectingPconPicture = false;
    // The exchange hands the descriptor to exactly one caller, so concurrent Stops and Starts
    // retire it once.
    const int fd = m_nPconPictureSocket.exchange(-1);
    if (fd != -1)
        RetireChannelSocket(WQS_PROTOCOL_PCON_IMAGE, fd, m_pictureUses);
}

// Unlike StopPConPicture, this leaves the descriptor open and in its slot. Blocked and later sends
// fail, and IsConnectingPconPicture still reads true until a Stop or Start retires it.
void CVaskProjectionClientNetwork::ShutdownPConPicture()
{
    ControllerLog(L"%ls. %ld projectorID=%d shutdown fd=%d", LOG_AT(kStopPicture), GetProjectorID(),
                  m_nPconPictureSocket.load());
    ShutdownChannelSocket(WQS_PROTOCOL_PCON_IMAGE, m_nPconPictureSocket, m_pictureUses);
}

void CVaskProjectionClientNetwork::ShutdownPConAudio()
{
    ControllerLog(L"%ls. %ld projectorID=%d shutdown fd=%d", LOG_AT(kStopAudio), GetProjectorID(),
                  m_nPconAudioSocket.load());
    ShutdownChannelSocket(WQS_PROTOCOL_PCON_AUDIO, m_nPconAudioSocket, m_audioUses);
}

void CVaskProjectionClientNetwork::StopPConAudio()
{
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(kStopAudio), GetProjectorID());
    m_bConnectingPconAudio = false;
    ISessionProjector* projector = m_pProjector.load();
    // Lowered before the socket is swapped out, so the projector stops handing over audio before
    // the channel goes away.
    if (projector)
        projector->UpdateCanAudioSendingFlg(false);
    const int fd = m_nPconAudioSocket.exchange(-1);
    if (fd != -1) {
        RetireChannelSocket(WQS_PROTOCOL_PCON_AUDIO, fd, m_audioUses);
        if (projector)
            projector->UpdateCanAudioSendingFlg(false);
    }
}

// Writes data in pieces of chunk bytes, or in one request when chunk is 0 or less. The next piece
// starts after however many bytes send actually took. Example: length 10000, chunk 4096 gives
// requests of 4096, 4096 and 1808, with a pause after each of the first two. A send returning 0
// ends the loop with 0 and the rest unsent.
int CVaskProjectionClientNetwork::SendPconData(WQS_PROTOCOL kind, int fd, const unsigned char* data, int length,
                                              int chunk, int pause, bool completeShortSends)
{
    const wchar_t* function = kind == WQS_PROTOCOL_PCON_AUDIO ? kSendAudio : kSendPicture;
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, kind);
    if (!socket)
        return -1;
    int sent = 0;
    while (sent < length) {
        const int remaining = length - sent;
        const int piece = chunk <= 0 || chunk >= remaining ? remaining : chunk;
        const int count = socket->send(fd, reinterpret_cast<const char*>(data + sent), piece, 0);
        if (count < 0) {
            const int error = socket->GetLastError();
            ControllerLog(L"%ls. %ld cWQSSocket.send(). nRet=%d GetLastError()=%d ", LOG_AT(function), 0,
                error);
            return SendErrorResult(error);
        }
        if (count == 0) {
            ControllerLog(L"%ls. %ld cWQSSocket.send() returns 0. nRet=%d ", LOG_AT(function), 0);
            return 0;
        }
        sent += count;
        // No pause after the last piece, none for audio (completeShortSends), and none when the
        // data is not split.
        if (sent < length && !completeShortSends && chunk > 0)
            CToolMac::Sleep(static_cast<unsigned int>(pause));
    }
    return 0;
}

int CVaskProjectionClientNetwork::SendPconPictureData(const unsigned char* data, int length)
{
    int chunk = m_nDivideBytes.load();
    const int pause = m_nDivideSleep.load();
    // The use is held for the whole send, so a Stop's RetireChannelSocket waits for it. fd, read
    // after entering, therefore stays open throughout.
    CallsInFlight::Entered use = m_pictureUses.EnterCall();
    const int fd = m_nPconPictureSocket.load();
    if (fd == -1) {
        ControllerLog(L"%ls. %ld m_nPconPictureSocket == INVALID_SOCKET. nRet=%d", LOG_AT(kSendPicture),
            -1);
        return -1;
    }
    if (!data || length <= 0) {
        ControllerLog(L"%ls. %ld Invalid Param. nRet=%d pBuf=%p nSize=%d ", LOG_AT(kSendPicture), -2,
            static_cast<const void*>(data), length);
        return -2;
    }
    ISessionProjector* projector = m_pProjector.load();
    if (!projector) {
        ControllerLog(L"%ls. %ld m_pProjector == 0. nRet=%d", LOG_AT(kSendPicture), -3);
        return -3;
    }
    // Pictures are paced only while audio buffers need room on the link.
    if (!projector->IsAudioSending())
        chunk = 0;
    return SendPconData(WQS_PROTOCOL_PCON_IMAGE, fd, data, length, chunk, pause, false);
}

int CVaskProjectionClientNetwork::SendPconAudioData(const unsigned char* data, int length)
{
    CWQSSocketWrapping facade;
    // Checked before the use is entered. A missing wrapper returns -1, the same code as a missing
    // socket.
    if (!CreateSessionSocket(facade, WQS_PROTOCOL_PCON_AUDIO)) {
        ControllerLog(L"%ls. %ld CMartenDongle::GetInstance() is NULL. nRet=%d", LOG_AT(kSendAudio), -1);
        return -1;
    }
    CallsInFlight::Entered use = m_audioUses.EnterCall();
    const int fd = m_nPconAudioSocket.load();
    if (fd == -1) {
        ControllerLog(L"%ls. %ld m_nPconAudioSocket == INVALID_SOCKET. nRet=%d", LOG_AT(kSendAudio), -1);
        return -1;
    }
    if (!data || length <= 0) {
        ControllerLog(L"%ls. %ld Invalid Param. nRet=%d pBuf=%p nSize=%d ", LOG_AT(kSendAudio), -2,
            static_cast<const void*>(data), length);
        return -2;
    }
    // The whole buffer or a failure: a partly written buffer would break
    // the audio framing.
    return SendPconData(WQS_PROTOCOL_PCON_AUDIO, fd, data, length, 0, 0, true);
}

// The descriptor and projector checks only gate the call. The size goes to the dongle singleton,
// and 0 is returned even when no instance exists.
int CVaskProjectionClientNetwork::SetPcon1FrameSize(int size)
{
    if (m_nPconPictureSocket.load() == -1) {
        ControllerLog(L"%ls. %ld m_nPconPictureSocket == INVALID_SOCKET. nRet=%d", LOG_AT(kFrameSize), -1);
        return -1;
    }
    if (!m_pProjector.load()) {
        ControllerLog(L"%ls. %ld m_pProjector == 0. nRet=%d", LOG_AT(kFrameSize), -3);
        return -3;
    }
    if (CMartenDongle* dongle = CMartenDongle::GetInstance())
        dongle->SetPcon1FrameSize(size);
    return 0;
}

bool CVaskProjectionClientNetwork::IsConnectingPconPicture() const
{
    // Both must hold. After an audio Start fails at bind, the slot holds a descriptor but the flag
    // is false, so this reads false.
    return m_nPconPictureSocket.load() != -1 && m_bConnectingPconPicture.load();
}

bool CVaskProjectionClientNetwork::IsConnectingPconAudio() const
{
    return m_nPconAudioSocket.load() != -1 && m_bConnectingPconAudio.load();
}
