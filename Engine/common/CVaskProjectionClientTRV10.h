#pragma once
// The session client of the multi-user generation: the start-session
// exchange (257 / 258 / 259), the random exchange of counter-mode encryption
// (287 / 288), the receive analysis of the generation and its notices.
//
// The owners are reached through the multi-user queries of the owner
// interfaces (SessionOwnersTRV10.h); without them the client gives the answers
// it gives without a projector object.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/SessionOwnersTRV10.h"
#include "Engine/common/VaskCommands.h"
#include "Engine/common/VaskU2UCommand.h"

class CEasyCommand;
class CUserInfo;
class ISessionDisplay;
struct VASK_PARAM_SECURERWD;

class LUMORA_EXPORT CVaskProjectionClientTRV10 : public CVaskProjectionClientNetwork {
public:
    static constexpr int kRetryCountMax = 9;
    static constexpr int kKeepAliveMode = 2;  // e_KeepAlive_TCP_duplex
    static constexpr uint32_t kRetryConnectTimeOutMs = 20000;
    static constexpr int kKeepAliveIntervalMs = 15000;
    // The user list's refusal that is not reported.
    static constexpr int kUserListNotReported = -417;
    static constexpr int kCategoryHandlerError = 97;
    static constexpr int kCauseHandlerError = 14;

    CVaskProjectionClientTRV10();
    ~CVaskProjectionClientTRV10() override;

    using CVaskProjectionClientNetwork::ConnectProjector;
    using CVaskProjectionClientNetwork::SendVaskConnect;

    int CallbackMessage(int code, void* data, int size) override;
    // Keeps the arguments for the connect-sequence server: status 2 on the
    // master projector, else 13 until the master is connected.
    int ConnectProjector(ISessionDisplay* display, wchar_t* keyword, CapabilityList* capabilities, bool audio,
                         int encryptType, unsigned char* key) override;
    int ConnectProjectorTRV10() override;
    // The identity of the data channels: the own user's unique id, else the
    // PC's IPv4 address from the projector record.
    unsigned int GetPconAuthUniqueID() override;
    int AnalyzeVaskData(unsigned char* data, int length, bool udp) override;
    // The 257 builder.
    int SendVaskConnect(ISessionDisplay* display, wchar_t* keyword, CapabilityList* capabilities, bool audio,
                        int encryptType, unsigned char* key) override;
    int SendVaskConnectCommand() override;
    int ChkConnectTCP() override;
    int StartWebRTC(unsigned char* answer, unsigned int length) override;
    int StopWebRTC() override;
    int AnalyzeClientResolution(CEasyCommand* command) override;
    virtual bool CheckDisconnectTimeout();
    // WebRTC signalling (CVaskProjectionClientTRV10WebRTC.cpp).
    virtual int SendPlayStateData(int projectionMode);
    virtual int SendWebRTCOfferSDP();
    virtual int SendChangeProtocol(bool useWebRTC);
    virtual int SendWebRTCReconnect();
    bool IsCapabilitySupportWebRTC() override;
    bool IsNextUseWebRTCFlg() override;

    // Requests of the session: lists, moderation, leaving
    // (CVaskProjectionClientTRV10Requests.cpp).
    int DisconnectProjector(bool terminate, bool onlyWhenMaster) override;
    int UpdateActiveList() override;
    int UpdateMirrorActiveList() override;
    int GetUserList() override;
    int RequestModeration() override;
    int ReleaseModeration() override;
    int TerminateSessionProjector();
    int DropSessionProjector();
    // User-to-user commands and block delivery.
    int U2UCommand(unsigned char flags, unsigned int code, CUserInfo* target) override;
    int U2UCommandNotifyStatus(unsigned char flags, unsigned int status, CUserInfo* target) override;
    int U2UCommandKeyEmuration(unsigned int) override;
    int U2UCommandNetWorkStandbyOn() override;
    virtual int U2UCommandFreeFormat(unsigned char flags, e_command_u2u_free_data* data, CUserInfo* target,
                                     unsigned char* payload, int length, _e_U2U_COMMAND_TARGET selection);
    int U2UCommandSub(U2U_COMMAND_PARAM* parameter, CUserInfo* target, unsigned char* payload, int length,
                      _e_U2U_COMMAND_TARGET selection);
    int SendGetDeliveryDataCommand(unsigned int sequence, unsigned int block) override;
    using CVaskProjectionClientNetwork::SendControlDeliveryCommand;
    virtual int SendControlDeliveryCommand(unsigned int control, unsigned char first, unsigned char second,
                                           unsigned short value1, unsigned short value2, unsigned char encryption);

    // Builds and sends 257 from the arguments kept by ConnectProjector.
    int SendVaskConnect();
    // The connect-sequence server's failure report: closes, status 10 and
    // the failure notice with the code (-406/97/11 while reconnecting).
    void SetError(int errorCode);
    // 288 with the 8-byte little-endian value.
    int SendUpdateServerRandomCommand(uint64_t value);
    uint64_t GetRC();
    uint64_t GetRS();
    uint64_t GetTK();
    // Builds the notice of a code (1, 2, 3, 5, 10002) and passes it on.
    int ProjectorCallback(int code, unsigned int param1, unsigned int param2, bool terminated);

    // WebRTC state that the start-session exchange and the analysis write.
    void SetIsSendOfferSDP(bool value) { m_bIsSendOfferSDP = value; }
    bool IsSendOfferSDP() const { return m_bIsSendOfferSDP.load(); }
    bool IsWebRTCStopped() const { return m_bWebRTCStopped.load(); }
    int GetWebRTCWidth() const { return m_nWebRTCWidth.load(); }
    int GetWebRTCHeight() const { return m_nWebRTCHeight.load(); }
    bool IsPlayStateForced() const { return m_bPlayStateForced.load(); }
    void SetPlayStateForced(bool value) { m_bPlayStateForced = value; }

    // WebRTC session steps and queries.
    // Offer texts this long or longer are refused.
    static constexpr size_t kMaxOfferSDPLength = 8192;
    static constexpr int kRetCodeWebRTCError = -461;
    void NotifyWebRTCError(int error);
    bool IsAllowUseWebRTC();
    int UpdateUseWebRTCFlg();
    int UpdatePlayStateData();
    int CheckReconnectWebRTCSetting();
    bool IsWebRTCMode() const { return m_bWebRTCMode.load(); }
    int GetWebRTCEncoder() const { return m_bWebRTCMode.load() ? 2 : 0; }
    bool IsReconnectWebRTCSent() const { return m_bSendWebRTCReconnect.load(); }
    int GetLastProjectionMode() const { return m_nLastProjectionMode.load(); }
    // The play state 295 reports for a projection mode.
    static uint8_t PlayStateOfProjectionMode(int projectionMode);

    // Projector logs (CVaskProjectionClientTRV10Log.cpp).
    int SendRequestProjctorLog();
    int SendRequestProjctorLogsCommand(unsigned char* list, int length);
    bool IsProjectorLogRequestSent() const { return m_bRequestProjectorLogSent.load(); }

protected:
    // Opens the picture and audio channels for 272 (the data-channel layer's
    // StartPCon); 0 when they opened.
    virtual int OpenPictureControl(bool identifier) { return StartPCon(identifier); }
    const wchar_t* ClientClassName() const override;
    // The master projector's first connect failed: the whole connect
    // sequence is cancelled.
    void AfterConnectFailureNotice() override;

private:
    // The steps of the 257 builder.
    uint8_t ConnectAudioFormat(Capability* capability);
    // The counter-mode public key and signature; false without a usable key.
    bool GetSecureParameters(ISessionProjectorTRV10& projector, VASK_PARAM_SECURERWD& secure);
    void AddSessionExtensions(CEasyCommand& command, const _CProjectorInfo& record, ISessionProjectorTRV10& projector,
                              ISessionProjectorManagerTRV10& manager);
    void AddFcnExtension(CEasyCommand& command, ISessionProjectorTRV10& projector, Capability* capability,
                         int encryptType, unsigned char* key);
    void AddServerExtensions(CEasyCommand& command);
    // The analysis of this generation: a handler per received command or
    // family of commands, found by the command id; the ids without one go on
    // to the common analysis.
    struct ReceivedMessage {
        CEasyCommand& command;
        uint32_t id;
        bool udp;
        ISessionProjector* projector;
        ISessionProjectorManagerTRV10* manager;
        // Recorded as the message's error when its handler fails; 0: none.
        int category = 0;
        int cause = 0;
        void NoteError(int errorCategory, int errorCause)
        {
            category = errorCategory;
            cause = errorCause;
        }
    };
    using MessageHandler = int (CVaskProjectionClientTRV10::*)(ReceivedMessage& message);
    static MessageHandler FindMessageHandler(uint32_t id);
    int IgnoreOwnRequest(ReceivedMessage& message);
    int AnalyzeKeepAlive(ReceivedMessage& message);
    int AnalyzeServerControl(ReceivedMessage& message);
    int AnalyzeStartedSession(ReceivedMessage& message);
    int AnalyzeRejectStartSession(ReceivedMessage& message);
    int AnalyzeSessionEnd(ReceivedMessage& message);
    int AnalyzeAcceptActiveList(ReceivedMessage& message);
    int AnalyzeRejectActiveList(ReceivedMessage& message);
    int AnalyzeUserList(ReceivedMessage& message);
    int AnalyzeRequireConnectPictureControl(ReceivedMessage& message);
    int AnalyzeDisconnectPictureControl(ReceivedMessage& message);
    int AnalyzeAcceptModeration(ReceivedMessage& message);
    int AnalyzeRejectModeration(ReceivedMessage& message);
    int AnalyzeU2UCommand(ReceivedMessage& message);
    int AnalyzeRWDControlMode(ReceivedMessage& message);
    int AnalyzeDeliveryData(ReceivedMessage& message);
    int AnalyzeControlDelivery(ReceivedMessage& message);
    int AnalyzeNotifyDelivery(ReceivedMessage& message);
    int AnalyzeUpdateClientRandom(ReceivedMessage& message);
    int AnalyzeReplyProjectorLogs(ReceivedMessage& message);
    int AnalyzeProjectorLogs(ReceivedMessage& message);
    int AnalyzeRequireConnectWebRTC(ReceivedMessage& message);
    int AnalyzeAnswerSDP(ReceivedMessage& message);
    int AnalyzeDisconnectWebRTC(ReceivedMessage& message);
    // Records the handler error (category 97, cause 14) as the message's
    // and reports a negative result as a failed connection.
    int ReportHandlerError(ReceivedMessage& message, int result);
    // Connected, opening its channels, paused or sending.
    bool IsSessionStarted() const;
    void PostShortNotice(int state);
    void ApplyPasswords(CEasyCommand& command);
    // Serialises and sends a built request; the codes of the common send
    // sequence start at `firstCode` (-1 to -4, or -3 to -6 for 278).
    int SendRequest(CEasyCommand& command, int firstCode);
    int SendSessionRequest(uint32_t id);
    int SendLeaveRequest(uint32_t id);

    std::atomic<bool> m_bIsSendOfferSDP{false};
    std::atomic<bool> m_bWebRTCStopped{true};
    std::atomic<int> m_nWebRTCWidth{0};
    std::atomic<int> m_nWebRTCHeight{0};
    std::atomic<bool> m_bPlayStateForced{true};

    // WebRTC settings of the last offer and the session's signalling state.
    // The values of the last offer are kept by the server thread alone.
    unsigned int CurrentDisplayID();
    // Serialises a message: the command block from `parameter` (a bare
    // header for an id without one), an octet string when there are bytes.
    // 0, or -1 / -2 / -3 (size, allocation, serialisation).
    int BuildMessage(uint32_t id, void* parameter, const unsigned char* octets, uint32_t octetLength,
                     std::vector<unsigned char>& out);
    // -5 without projector information; otherwise builds the message and
    // sends it on the paced control path.
    int SendWebRTCMessage(uint32_t id, void* parameter, const unsigned char* octets, uint32_t octetLength);
    std::atomic<bool> m_bWebRTCMode{true};
    std::atomic<int> m_nLastProjectionMode{2};
    std::atomic<bool> m_bSendWebRTCReconnect{false};
    std::atomic<int> m_nWebRTCBandwidth{0};
    std::atomic<int> m_nWebRTCPerformance{0};
    std::atomic<int> m_nWebRTCPicturePartition{0};
    std::atomic<bool> m_bWebRTCAudio{false};
    std::atomic<unsigned int> m_nPrimaryDisplayID{0};
    std::atomic<bool> m_bRequestProjectorLogSent{false};
};
