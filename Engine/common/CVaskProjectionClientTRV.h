#pragma once
// The session client of the older generation: the connect request (4 or 18)
// by UDP, or over TCP for a projector that asks for it, the count of
// requests sent, its own analysis of the server-control and picture-channel
// messages, the translation of the projector's disconnect category and cause
// into engine codes, and its reconnect policy (3 reconnects, 30000 ms each).
//
// The owners are reached through the older generation's queries of the
// owner interfaces (ProjectionServerOwners.h).
#include <atomic>
#include <cstdint>

#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/ProjectionServerOwners.h"

class ISessionDisplay;

class LUMORA_EXPORT CVaskProjectionClientTRV : public CVaskProjectionClientNetwork {
public:
    static constexpr int kRetryCountMax = 3;
    static constexpr int kKeepAliveMode = 1;  // e_KeepAlive_UDP
    static constexpr uint32_t kRetryConnectTimeOutMs = 30000;
    static constexpr int kConnectTryLimitUDP = 3;
    static constexpr int kConnectTryLimitTCP = 1;
    static constexpr uint32_t kConnectRequest = 4;
    static constexpr uint32_t kConnectRequestNoInterrupt = 18;

    CVaskProjectionClientTRV();
    ~CVaskProjectionClientTRV() override;

    using CVaskProjectionClientNetwork::ConnectProjector;
    using CVaskProjectionClientNetwork::SendVaskConnect;

    int CallbackMessage(int code, void* data, int size) override;
    // Keeps the arguments for the connect-sequence server: status 2.
    int ConnectProjector(ISessionDisplay* display, wchar_t* keyword, CapabilityList* capabilities, bool audio,
                         int encryptType, unsigned char* key) override;
    int ConnectProjectorTRV10() override;
    int AnalyzeVaskData(unsigned char* data, int length, bool udp) override;
    // Request 4 (18 while interrupts are refused) by UDP, or over TCP for a
    // projector that asks for it.
    int SendVaskConnect(ISessionDisplay* display, wchar_t* keyword, CapabilityList* capabilities, bool audio,
                        int encryptType, unsigned char* key) override;
    int SendVaskConnectCommand() override;
    int ChkConnectTCP() override;
    // Appended: true once when a disconnect command went unanswered.
    virtual bool CheckDisconnectTimeout();

    // Counts one more request and sends it with the kept arguments.
    int SendVaskConnect();
    // Turns a projector event into a notice: 0, -1 no projector, -3
    // category 2, -4 cause "other user".
    int ProjectorCallback(int code, unsigned int value1, unsigned int value2, bool terminated);
    // The connect-sequence server's failure report: closes, status 10 and
    // the failure notice with the code.
    void SetError(int errorCode);

    int GetConnectTryCount() const { return m_nConnectTryCount.load(); }
    void ResetConnectTryCount() { m_nConnectTryCount = 0; }
    // More requests sent than allowed (3; 1 for a TCP projector).
    bool IsConnectTryCountOver();

protected:
    // Opens the picture and audio channels for 272; 0 when they opened.
    virtual int OpenPictureControl(bool identifier) { return StartPCon(identifier); }
    const wchar_t* ClientClassName() const override;

private:
    int AnalyzeServerControl(class CEasyCommand& command);
    int AnalyzeRequireConnectPictureControl();
    int AnalyzeDisconnectPictureControl(class CEasyCommand& command, int* category, int* cause);

    std::atomic<int> m_nConnectTryCount{0};
};
