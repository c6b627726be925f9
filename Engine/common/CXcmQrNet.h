#pragma once
// One projector-control text command ("KEY 3E", "SOURCE F2", ...) sent over
// the XCM/QR.net control protocol: a fresh TCP connection to the projector's
// port 3629, the 34-byte connect request, the projector's 16-byte reply, the
// command text followed by CR, close. Nothing is kept between commands.
//
// The connect request carries a password that projectors expect. It is a
// process setting of the session library (SetPassword / GetPassword) whose
// default is the value projectors ship with; it is never logged.
#include <string>

#include "LumoraExport.h"

struct _CProjectorInfo;

class LUMORA_EXPORT CXcmQrNet {
public:
    static constexpr int kPort = 3629;
    static constexpr int kRequestSize = 34;
    static constexpr int kReplySize = 16;
    static constexpr int kPasswordSize = 16;
    static constexpr int kCommandBufferSize = 32;
    static constexpr int kReplyWaitSeconds = 3;
    static constexpr int kResultFailed = -430;
    static constexpr int kResultRefused = -5;

    CXcmQrNet() = default;
    ~CXcmQrNet() = default;
    CXcmQrNet(const CXcmQrNet&) = delete;
    CXcmQrNet& operator=(const CXcmQrNet&) = delete;

    // Borrowed; the owner keeps it alive while a command runs. Without a
    // record every command gives -430 and nothing reaches the network.
    void SetProjectorInfo(_CProjectorInfo* record) { m_pProjectorInfo = record; }

    // A free command text: -5 for null or for a text holding a control byte
    // (below 0x20), before any connection; else 0 or -430.
    int SendXCMQRCommande(const char* text);
    int SendAVMute();
    int SendSourceVideo();
    int SendSourcePC();
    int SendSourceLAN();
    int SendVolUp();
    int SendVolDown();
    int SendFreeze();
    int SendDispQRCode();

    // The exchange and its steps; each step gives 0 or a negative code.
    int SendXCMQRCommandSub(const char* text);
    int SendXCMQRCommandSub_Connect(int fd);
    int SendXCMQRCommandSub_SendRequest(int fd);
    int SendXCMQRCommandSub_Receive(int fd);
    int SendXCMQRCommandSub_SendRCCommand(int fd, const char* text);

    // Checks a reply as it lies in a 16-byte zero-filled buffer: 0, or the
    // receive step's code -3 .. -7.
    static int CheckReply(const unsigned char* reply, int length);
    // The 34-byte connect request with the current password.
    static void BuildRequest(unsigned char* request);

    // The password setting: at most 16 bytes; false (and unchanged) for a
    // longer one or null.
    static bool SetPassword(const char* password);
    static std::string GetPassword();

private:
    unsigned int ProjectorType() const;

    _CProjectorInfo* m_pProjectorInfo = nullptr;
    // The socket object of the running exchange, for the steps' errors.
    class CWQSSocketMac* m_pSocket = nullptr;
};
