#pragma once
// The computer's end of a projector's pen-forwarding connection: connects,
// optionally sends the identifier, then reads, checks and decrypts pen and
// touch packets on its own thread and hands pen records to the translater.
#include <atomic>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/common/Forward_Coordinates_via_Network/IFCNClient.h"

class CEncoder;
class ISessionProjector;

LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_PENDATA;

class LUMORA_EXPORT CFCNClient : public IFCNClient, public CThreadMac {
public:
    static constexpr int kHeaderSize = 20;
    static constexpr int kPreBufferSize = 1024;
    static constexpr int kPenDataSize = 24;
    static constexpr int kTouchDataSize = 42;
    static constexpr int kKindPenDropped = 205;
    static constexpr int kKindPen = 206;
    static constexpr int kKindTouch = 207;
    static constexpr int kKindIdentifier = 208;
    static constexpr int kKindShutdown = 209;

    CFCNClient();
    ~CFCNClient() override;

    int Start() override;
    int Stop() override;
    int GetProjectorID() override { return m_nProjectorID; }
    bool StillRunning() override;

    int Run(void* parameter) override;
    virtual int Init(int projectorId, CIPAddress& computerAddress, CIPAddress& projectorAddress, int port,
                     int encryptType, unsigned char* key, IFCNTranslater* translater, bool sendIdentifier,
                     unsigned int identifier, bool displayFlag, int displayX, int displayY, int displayWidth,
                     int displayHeight, unsigned long long rc, unsigned long long rs, unsigned char* dek);
    using IFCNClient::Init;
    virtual void OnErrorEvent(int projectorId, int code);
    virtual void SetProjector(ISessionProjector* projector) { m_pProjector = projector; }

    // Packet sizes by encryption type: first part, pen packet, touch packet
    // (0 for a type without a decoder).
    struct PacketSizes {
        int header = 0;   // H
        int first = 0;    // 20 + H + first padding + 4
        int pen = 0;
        int touch = 0;
    };
    static PacketSizes SizesForEncryption(int encryptType);

    // Fills a record from a decrypted data block; the scales come from the
    // maxima (65535 / maximum, at least 1) and the scaled values stop at 65535.
    static void ReadBufToPenInfo(const unsigned char* block, int projectorId, int maxX, int maxY,
                                 tag_PEN_INFO& info);

    // Byte-source seam: while set, the receive loop reads from it instead of
    // a socket (a result of -1 takes the error number it returns in *error).
    using ByteSource = std::function<int(char* buffer, int length, int* error)>;
    // Runs the receive loop over the source without connecting; returns the
    // end code that would be reported. Not while the thread runs.
    int RunOverSourceForTesting(ByteSource source);

protected:
    int CreateClientSocket();
    int SendIdentifier();
    int RecievedHeaderSizeCheck(const char* buffer, int count, int expected);
    int RecievedSizeCheck(const char* buffer, int total, int mode, int penSize, int touchSize);
    int BindPreBuffer(char* buffer, int expected);
    bool IsHeaderError(const unsigned char* buffer);
    static int Decrypt(unsigned char* buffer, int length, int decryptLength, CEncoder* encoder);

private:
    int RunCore(bool connect);
    int ReceiveLoop(CEncoder* decoder, const PacketSizes& sizes);
    int Receive(char* buffer, int length);
    bool IsTimeoutError(int error) const;
    void CloseSocket();
    void ShutdownSocket();
    bool GetFlag(bool& flag);
    void SetFlag(bool& flag, bool value);

    // Set and closed by the receive thread; Stop shuts it down under
    // m_socketEnd, which the close holds too, so the descriptor shut down is
    // never one reused meanwhile.
    std::atomic<int> m_nSocket{-1};
    std::mutex m_socketEnd;
    bool m_bRunFlag = false;  // guarded by gSYNCRO_PENDATA
    bool m_bKillFlag = false; // guarded by gSYNCRO_PENDATA
    int m_nPreBufferLength = 0;
    unsigned char m_ucPreBuffer[kPreBufferSize] = {};
    ISessionProjector* m_pProjector = nullptr;

    int m_nLastError = 0; // error number of the last failed receive (receive thread only)
    ByteSource m_source;  // receive thread only
};
