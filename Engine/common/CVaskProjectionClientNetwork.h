#pragma once
// The network layer of the session client: the control connection to the
// projector's command port (connect, paced and plain sends, one-off
// datagrams, the receive operation that cuts the byte stream into whole
// messages), the data-channel sockets, the keep-alive and TCP connect thread
// objects and the reconnect bookkeeping; and the connect road both
// generations share (the kept connect arguments, the parts of the connect
// request, the failure report), with small hooks for what differs.
//
// Locks: the transport mutex (process-wide, private to this layer) guards
// the control socket's connect, reads, writes and close; the send mutex is
// held across a control send's writability wait and is always taken before
// the transport mutex; the closing mutex (one closer of the control socket at
// a time) is also taken before the transport mutex. The keep-alive thread is
// never joined under any of them; the TCP connect thread, which takes none,
// is. None is recursive: notices and the message analysis run
// with none held, so their handlers may send or close.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Engine/common/AtomicRecord.h"
#include "Engine/common/CIPAddress.h"
#include "Engine/common/CVaskProjectionClient.h"
#include "Engine/common/CallsInFlight.h"
#include "Engine/common/ReplyClock.h"

class CEasyCommand;
class CKeepAlive;
class Capability;
class ISessionDisplay;
struct _REQCONNECT_PARAM;
class CVaskProjectionClientConnect;
class CWQSSocketWrapping;
enum WQS_PROTOCOL : int;

class LUMORA_EXPORT CVaskProjectionClientNetwork : public CVaskProjectionClient {
public:
    static constexpr int kProjectorCommandPort = 3620;
    static constexpr int kHeaderSize = 20;
    static constexpr int kReceiveBufferSize = 8192;
    static constexpr int kMaxPayload = kReceiveBufferSize - kHeaderSize; // 8172
    static constexpr int kRetrySlots = 9;
    static constexpr uint64_t kRetryWindowMs = 600000;
    static constexpr uint64_t kReconnectIntervalMs = 500;
    static constexpr int kSendWaitSeconds = 5;
    static constexpr int kDrainAttempts = 400;
    static constexpr unsigned int kDrainStepMs = 20;
    static constexpr int kKeywordLength = 16; // wide characters, terminator included
    // Engine codes of the connect failures.
    static constexpr int kRetCodeConnectFailed = -401;
    static constexpr int kRetCodeConnectTimeout = -421;

    // A partly received control message kept between receive calls.
    struct RecvData {
        int32_t length = 0;
        unsigned char data[kReceiveBufferSize] = {};
    };

    ~CVaskProjectionClientNetwork() override;

    // Slots of the base layer this layer fills.
    void Initialize() override;
    void SetProjector(ISessionProjector* projector, ISessionProjectorManager* manager) override;
    int CallbackMessage(int code, void* data, int size) override { return 0; }
    // Hands on to the form on a display of the capture pipeline.
    int ConnectProjector(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities, bool audio,
                         int encryptType, unsigned char* key) override;
    int DisconnectProjector(bool, bool) override;
    int SetPerformanceInfo(CPerformanceInfo* info) override;
    int SendXCMQRCommand(int number) override;
    int SendProjectorCommand(int kind, void* text, int length) override;
    int NotifyMessage(int code, void* data, int size) override;
    void SetEncryptMode(int mode) override { m_nEncryptMode = mode; }
    void SetInterruptprohibition(bool prohibit) override { m_bInterruptProhibition = prohibit; }

    // Slots this layer adds.
    // The common analysis of one complete message: the older generation's
    // connect reply and the messages both generations share. The generations
    // run their own analysis first and hand on what they do not handle.
    virtual int AnalyzeVaskData(unsigned char* data, int length, bool udp);
    // Hands on to the form on a display of the capture pipeline.
    virtual int SendVaskConnect(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities, bool audio,
                                int encryptType, unsigned char* key);
    virtual int SendVaskConnectCommand();
    virtual int ChkConnectTCP();
    virtual int StartWebRTC(unsigned char*, unsigned int) { return -1; }
    virtual int StopWebRTC() { return -1; }
    // The working forms: the display as the capture pipeline describes it.
    // This layer clears the reconnect bookkeeping and sends at once; the
    // generations keep the arguments for the connect-sequence server.
    virtual int ConnectProjector(ISessionDisplay* display, wchar_t* keyword, CapabilityList* capabilities,
                                 bool audio, int encryptType, unsigned char* key);
    virtual int SendVaskConnect(ISessionDisplay*, wchar_t*, CapabilityList*, bool, int, unsigned char*) { return 0; }

    // Data-channel slots.
    // The channel authentication id: the computer's IPv4 address of the
    // record in network byte order, taken as a 32-bit value.
    virtual unsigned int GetPconAuthUniqueID();

    // Common-command slots.
    virtual int SendVSFControl(int mode, int value);
    virtual int SendReqMovie(int mode);
    virtual int SendUpdateClientResolution(unsigned char id);
    virtual int SendGetClientResolution(bool list);
    virtual int StartFwdPenData(int kind, unsigned char* parameter);
    virtual int SendStartFwdPenData(int kind, unsigned char* parameter);
    virtual int AnalyzeClientResolution(CEasyCommand* command);

    // Data channels to the projector's data port.
    static constexpr int kPconPort = 3621;
    static constexpr int kIdentifierSize = 36;
    int StartPCon(bool identifier);
    int StartPConPicture(bool identifier);
    int StartPConAudio(bool identifier);
    int SetPConClientSockOptions(int descriptor, WQS_PROTOCOL kind);
    void StopPCon();
    // Each stop shuts its channel down first, so a send blocked on a
    // projector that no longer reads returns at once (close alone does not
    // wake it), and closes it once no send uses it any more.
    void StopPConPicture();
    // Shuts the picture or the sound channel down without closing it: a send
    // blocked on it returns; the stops still close it.
    void ShutdownPConPicture();
    void ShutdownPConAudio();
    void StopPConAudio();
    int SendPconPictureData(const unsigned char* data, int length);
    int SendPconAudioData(const unsigned char* data, int length);
    int SetPcon1FrameSize(int size);
    bool IsConnectingPconPicture() const;
    bool IsConnectingPconAudio() const;
    bool IsConnectingPconPictureFlg() const { return m_bConnectingPconPicture.load(); }
    bool IsConnectingPconAudioFlg() const { return m_bConnectingPconAudio.load(); }
    bool IsConnecctingPconInteractiveFlg() const { return m_bConnectingPconInteractive.load(); }
    bool IsPconIdentifier() const { return m_bPconIdentifier.load(); }

    // Common commands.
    static constexpr int kMoviePort = 50020;
    static constexpr uint64_t kStartFwdPenDataTimeoutMs = 15000;
    static constexpr uint64_t kDisconnectTimeoutMs = 5000;
    static constexpr int kNotifyCommandCode = 10001;
    // Sends the disconnect command and records it as pending, whatever the
    // send gave.
    int SendVaskDisconnect();
    int StartFwFCN();
    // The pen-forwarding start time-out, checked by the server threads.
    void CheckVASKStatus();
    bool IsDisconnectTimeout();
    void CallbackReconnectMovieSending();
    int GetDisconnectCommand() const { return m_nDisconnectCommand.load(); }
    uint64_t GetDisconnectSendTime() const { return m_ullDisconnectSendTime.load(); }
    uint64_t GetStartFwdPenDataTime() const { return m_ullStartFwdPenDataTime.load(); }

    // The connect arguments kept for the requests the connect-sequence
    // server sends later.
    int GetEncryptType() const { return m_nEncryptType.load(); }
    bool IsSendAudio() const { return m_bSendAudio.load(); }
    // A copy of the kept keyword (16 wide characters).
    void GetKeyword(wchar_t* out) const;
    // The keyword as it goes into the 16-byte record field: at most 16 wide
    // characters read (up to the first zero), UTF-8, cut at a character
    // boundary to 16 bytes, NUL-padded.
    static void KeywordToRecordName(const wchar_t* keyword, char out[16]);
    // No reply to the connect request in time: closes, status 10 and the
    // failure notice -421.
    void SetConnectTimeOut();
    // When the connect request last went out (32-bit engine milliseconds, 0
    // before the first), and whether its reply is overdue after `timeoutMs`:
    // the one reply clock both generations' servers read.
    uint32_t GetLastCmdTime() const { return m_connectReply.SentAt(); }
    bool IsConnectReplyOverdue(uint64_t timeoutMs) const;

    // Connection.
    int ConnectTCP(CIPAddress& computer, CIPAddress& projector, int port);
    void AssignVaskSocket(int descriptor);
    int GetVaskSocket() const { return m_nVaskSocket.load(); }
    // Whether the projector has closed or reset the control connection, read
    // or not yet read; false without one.
    bool IsControlClosedByProjector() const;
    // The same once everything the projector sent is read, or after a reset.
    bool IsControlEndedOrReset() const;
    // Whether the projector has acknowledged nothing on the control
    // connection for kSilentProjectorMs while bytes wait for it to.
    static constexpr uint32_t kSilentProjectorMs = 1500;
    bool IsProjectorSilent() const;
    // Whether bytes of ours wait on the control connection while no route
    // leads to the projector any more (the link is down): they never leave.
    bool IsControlSendStranded() const;
    // The projector closed the control connection while the session goes
    // on: receive calls read nothing more, and servers leave the socket out
    // of their read set until it is closed.
    bool IsVaskSocketEndedByPeer() const { return m_bVaskSocketEndedByPeer.load(); }
    void CloseVaskSocket();
    // The two addresses of the projector record; an invalid address without one.
    CIPAddress& GetPCIPAddress();
    CIPAddress& GetProjectorIPAddress();
    bool IsTCPConnectProjector();

    // Sending.
    int SendVaskData(unsigned char* data, int length);
    bool SendTCP(unsigned char* data, int length);
    bool SendUDP(CIPAddress& computer, CIPAddress& destination, int port, unsigned char* data, int length);
    int SendUDPVaskData(unsigned char* data, int length);
    // Takes ownership of a buffer allocated with new[].
    void SaveVaskConnectCommandData(unsigned char* data, int length);

    // Receiving.
    int ReceiveVaskData();
    void SetVaskDataError(int category, int cause);
    int GetVaskDataErrorCategory() const { return m_receiveError.nCategory.load(); }
    int GetVaskDataErrorCause() const { return m_receiveError.nCause.load(); }
    // Bytes of a partial message waiting for the rest.
    int GetPendingReceiveLength();

    // Reconnect bookkeeping.
    bool SetRetryConnectingFlg();
    bool GetRetryConnectingFlg() const { return m_reconnect.bRetryConnection.load(); }
    bool IsEnableToReconnect();
    void SetReconnectStopWatch();
    void ClearReconnectStopWatch() { m_reconnect.nReconnectStopWatch = 0; }
    bool IsOKReconnectInterval();
    void UpdateReconnectStartTime();
    void SetUDPConnectTryCountOverFlg(bool over) { m_reconnect.bUDPConnectTryCountOver = over; }

    // Keep-alive.
    int StartKeepAlive();
    void StopKeepAlive();
    CKeepAlive* GetKeepAlive() const { return m_pKeepAlive.get(); }

    int GetPconPictureSocket() const { return m_nPconPictureSocket.load(); }
    int GetPconAudioSocket() const { return m_nPconAudioSocket.load(); }
    int GetEncryptMode() const { return m_nEncryptMode.load(); }
    bool IsInterruptProhibition() const { return m_bInterruptProhibition.load(); }
    int GetKeepAliveMode() const { return m_nKeepAliveMode.load(); }
    int GetRetryCountMax() const { return m_nRetryCountMax; }
    uint32_t GetRetryConnectTimeOut() const { return m_nRetryConnectTimeOut; }
    int GetNotSentBytes() const { return m_nNotSentBytes.load(); }

protected:
    // A generation's reconnect policy: how many reconnects, the keep-alive
    // mode and how long one reconnect may take.
    struct ReconnectPolicy {
        int retryCountMax;
        int keepAliveMode;
        uint32_t retryConnectTimeOutMs;
    };

    CVaskProjectionClientNetwork();
    explicit CVaskProjectionClientNetwork(const ReconnectPolicy& policy);

    CVaskProjectionClientConnect* GetVaskConnect() const { return m_pVaskConnect.get(); }

    // The connect road both generations share.
    // The class name the road's log lines give.
    virtual const wchar_t* ClientClassName() const { return L"CVaskProjectionClientNetwork"; }
    // Runs after the failure notice of a first connect (not of a reconnect).
    virtual void AfterConnectFailureNotice() {}
    // Keeps the arguments of a new connect and clears the reconnect
    // bookkeeping.
    void KeepConnectArguments(ISessionDisplay* display, const wchar_t* keyword, CapabilityList* capabilities,
                              bool audio, int encryptType, unsigned char* key);
    // Closes, status 10 and the failure notice: `retCode`, or -406 with the
    // receive-failure cause while a reconnect runs.
    void ReportConnectFailure(int retCode);
    // Starts the TCP connect to the projector's command port; -10 without a
    // projector record.
    int ConnectControlChannel();
    // The TCP connect thread's status; -10 without one.
    int ControlConnectStatus() const;
    // Sends the connect request built from the kept arguments.
    int SendKeptConnectRequest();
    // The options both requests carry; the audio format counts only with audio.
    void SetConnectOptions(_REQCONNECT_PARAM& parameter, Capability* capability, const _CProjectorInfo* record,
                           bool audio, uint8_t audioFormat);
    // The request's fields both generations fill alike.
    static void SetConnectAddressing(_REQCONNECT_PARAM& parameter, const _CProjectorInfo& record, int encryptType);
    // The session asks for the smallest picture (performance setting).
    bool RequiresMinimumPicture() const;
    // Header, command block and record of a connect request.
    static void StartConnectRequest(CEasyCommand& command, uint32_t id, _CProjectorInfo& record,
                                    _REQCONNECT_PARAM& parameter, const wchar_t* keyword);
    // Serialises and keeps the request, then sends it: 0, -2 allocation,
    // -3 serialisation, -4 send.
    int SendConnectRequest(CEasyCommand& command);
    // The disconnect command `pending` (0 for none) waits for a reply that
    // is overdue; true once.
    bool IsDisconnectReplyOverdue(int pending);
    // The connect request is out: its reply clock starts, then the status
    // becomes Connecting, so a server that sees the status reads this stamp.
    void StartConnectReplyWait();

    // Guards m_wszKeyword.
    mutable std::mutex m_keywordMutex;
    std::atomic<ISessionDisplay*> m_pDisplay{nullptr};
    wchar_t m_wszKeyword[kKeywordLength] = {};
    std::atomic<CapabilityList*> m_pCapabilityList{nullptr};
    std::atomic<bool> m_bSendAudio{false};
    std::atomic<int> m_nEncryptType{0};
    std::atomic<unsigned char*> m_pSessionKey{nullptr};

    std::atomic<int> m_nVaskSocket{-1};
    std::mutex m_vaskSocketEnd; // the closing mutex: CloseVaskSocket's shutdown, then its close
    std::atomic<int> m_nPconPictureSocket{-1};
    std::atomic<int> m_nPconAudioSocket{-1};
    // Sends and shutdowns that took the channel's descriptor: it is closed
    // only after them, so none reaches a descriptor reused meanwhile.
    CallsInFlight m_pictureUses;
    CallsInFlight m_audioUses;
    std::unique_ptr<CKeepAlive> m_pKeepAlive;
    std::unique_ptr<CVaskProjectionClientConnect> m_pVaskConnect;
    // The reconnect bookkeeping of a session, without a lock (the
    // controller starts it afresh at each connect, the connect-sequence
    // server and the analysis of received messages use it): whether a
    // reconnect runs, its start-tick slot and the stop watch of its
    // interval, and the older generation's request count running out.
    // ResetSessionRecords() starts it, the tick slots and the receive error
    // afresh: at Initialize and at each connect (a reconnect keeps them).
#define LUMORA_CLIENT_RECONNECT_FIELDS(X)                                                                      \
    X(bool, bRetryConnection, false)                                                                           \
    X(int, nRetryIndex, 0)                                                                                     \
    X(uint64_t, nReconnectStopWatch, 0)                                                                        \
    X(bool, bUDPConnectTryCountOver, false)
    LUMORA_ATOMIC_RECORD(ReconnectState, LUMORA_CLIENT_RECONNECT_FIELDS);
#undef LUMORA_CLIENT_RECONNECT_FIELDS
    ReconnectState m_reconnect;
    // The start ticks of the reconnects in the retry window, one per slot,
    // as stamps (TickStamp), 0 = free; the stop watch is a stamp too.
    std::atomic<uint64_t> m_nRetryTickCounts[kRetrySlots] = {};
    void ResetSessionRecords();
    int m_nRetryCountMax = kRetrySlots;
    std::atomic<int> m_nKeepAliveMode{2};
    unsigned char* m_pConnectCommandData = nullptr;
    int m_nConnectCommandDataSize = 0;
    std::atomic<bool> m_bConnectingPconPicture{false};
    std::atomic<bool> m_bConnectingPconAudio{false};
    std::atomic<bool> m_bConnectingPconInteractive{false};
    std::atomic<int> m_nEncryptMode{0};
    std::atomic<bool> m_bInterruptProhibition{false};
    RecvData m_stRecvData; // under the transport mutex
    // The category and cause of the last receive failure, without a lock.
#define LUMORA_CLIENT_RECEIVE_ERROR_FIELDS(X)                                                                  \
    X(int, nCategory, 0)                                                                                       \
    X(int, nCause, 0)
    LUMORA_ATOMIC_RECORD(ReceiveError, LUMORA_CLIENT_RECEIVE_ERROR_FIELDS);
#undef LUMORA_CLIENT_RECEIVE_ERROR_FIELDS
    ReceiveError m_receiveError;

public:
    // The records as they stand, for the tests that check a connect starts
    // them afresh.
    struct SessionRecords {
        std::array<uint64_t, kRetrySlots> retryTicks{};
        ReconnectState::Values reconnect;
        ReceiveError::Values receiveError;
        bool operator==(const SessionRecords&) const = default;
    };
    SessionRecords GetSessionRecordsForTesting() const;

protected:
    uint32_t m_nRetryConnectTimeOut = 20000;
    std::atomic<bool> m_bDisconnectByProjector{false};
    // This and m_ullDisconnectSendTime are stamps (TickStamp), 0 while no
    // request is pending.
    std::atomic<uint64_t> m_ullStartFwdPenDataTime{0};
    std::atomic<int> m_nNotSentBytes{0};
    std::atomic<int> m_nDisconnectCommand{0};
    std::atomic<uint64_t> m_ullDisconnectSendTime{0};
    // The pending disconnect command did not go out whole: no reply to it
    // can come.
    std::atomic<bool> m_bDisconnectUnsent{false};
    std::atomic<bool> m_bPconIdentifier{false};
    std::atomic<bool> m_bVaskSocketEndedByPeer{false};
    // The data-channel mutex of this client: opening and closing of its
    // channels never overlap.
    std::mutex m_mtxPcon;

private:
    enum class ReadOutcome { Pending, Complete, Error, Closed, Ended };
    // One read step under the transport mutex; a complete message is moved
    // into `message`.
    ReadOutcome ReadControlMessage(unsigned char* message, int* total, int* error);
    int ReceiveError(int error);
    bool IsDongleMode();
    int ConnectionClosed();
    void PostConnectNotice(int code, int retCode, int category, int cause);
    // Writes every byte before `deadline` (real milliseconds of the
    // monotonic clock), waiting for writability in between. Under the
    // transport mutex. Returns the bytes written; *error gets the socket's
    // error when not all went out.
    int WriteAll(CWQSSocketWrapping* socket, int fd, const unsigned char* data, int length, int64_t deadline,
                 int* error);
    int SendVaskDataCore(unsigned char* data, int length, int64_t deadline);
    int SendTCPCore(unsigned char* data, int length, int64_t deadline);
    // Steps 1 to 3 of a control send: the send mutex, the socket check and
    // the writability wait; then the core.
    int SendControl(unsigned char* data, int length, bool paced);
    void AfterControlSend();

    // Data channels.
    struct PconChannel;
    int StartPConChannel(const PconChannel& channel, bool identifier);
    int SendPconData(WQS_PROTOCOL kind, int fd, const unsigned char* data, int length, int chunk, int pause,
                     bool completeShortSends);

    // Common commands: builds and sends one command; `strict` gives the
    // disconnect and pen-forwarding commands' results.
    template <typename Fill>
    int SendCommonCommand(const wchar_t* function, uint32_t id, bool strict, Fill fill);
    // The common analysis: a handler per received command or family of
    // commands, found by the command id; an id without one is taken
    // without action.
    using CommonHandler = int (CVaskProjectionClientNetwork::*)(CEasyCommand& command);
    static CommonHandler FindCommonHandler(uint32_t id);
    int AnalyzeConnectReply(CEasyCommand& command);
    int AnalyzeFinishRestart(CEasyCommand& command);
    int AnalyzeDisconnectOrder(CEasyCommand& command);
    int AnalyzeRefusal(CEasyCommand& command);
    int AnalyzeKeepAlive(CEasyCommand& command);
    int AnalyzeProjectorControl(CEasyCommand& command);
    int AnalyzeServerControl(CEasyCommand& command);
    int AnalyzeMovieState(CEasyCommand& command);
    int AnalyzeClientResolutionList(CEasyCommand& command);
    int AnalyzeAcceptClientResolution(CEasyCommand& command);
    int AnalyzeRejectClientResolution(CEasyCommand& command);
    int AnalyzeChosenClientResolution(CEasyCommand& command);
    int AnalyzeAcceptPenForwarding(CEasyCommand& command);
    void PostShortNotice(int code, uint32_t kind, uint32_t value);
    void ApplyFCNParams(CEasyCommand& command);

    CIPAddress m_cNoAddress;
    ReplyClock m_connectReply;
};
