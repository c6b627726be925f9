#pragma once
// Frames what the capture pipeline produces into the messages of a
// projector's picture and audio data channels: one picture message per
// encoded frame, screen-format messages, the channel identifier, one audio
// message per PCM block. When the session negotiated encryption each message
// body is encrypted in place; under bandwidth-control levels 1 to 5 the
// chunks of a picture message are paced. Bytes leave through the owner's
// send callback; this class never touches a socket. Wire layout:
// PictureStreamFormat.h.
#include <cstdint>
#include <memory>
#include <mutex>

#include "Base/LumoraExport.h"
#include "Engine/common/CIPAddress.h"

class CEncoder;
class CEncodeChunk;
class CEncodeChunkList;
class CMemList;

// The work area announced with a screen format, in this order.
struct SETWORKAREAINFO {
    uint16_t nDisplayWidth;
    uint16_t nDisplayHeight;
    uint16_t nWorkAreaOffsetX;
    uint16_t nWorkAreaOffsetY;
    uint16_t nWorkAreaWidth;
    uint16_t nWorkAreaHeight;
};

// The set-up record of one picture or audio data channel.
struct LUMORA_EXPORT _PCONSETUP_PARAM {
    static constexpr int kDEKSize = 128;

    // The computer's own IPv4 address towards the projector.
    CIPAddress address;
    // 1 AES-128-ECB with the session key, 3 counter mode; else in the clear.
    int32_t nEncryptType = 0;
    uint64_t nRC = 0;
    uint64_t nRS = 0;
    uint64_t nTK = 0;
    unsigned char DEK[kDEKSize] = {};
    // The channel's fixed counter start value (counter mode only).
    uint64_t nCounterStart = 0;

    // Keeps the invalid address of a new CIPAddress, zeroes the rest.
    void Clear();
    void Copy(const _PCONSETUP_PARAM* other);
};

// Returns 0 when every byte went out, else an error code passed on unchanged.
using PConSendCallback = int (*)(void* context, unsigned char* data, unsigned int size);
// Told each picture-channel message's total size before its first byte.
using PConFrameSizeCallback = int (*)(void* context, unsigned int size);

// The memory an encrypted message is built in, kept from one message to the
// next: a steady stream of frames then reuses warm pages instead of taking a
// fresh megabyte from the allocator per frame. Not thread-safe: one message
// at a time.
class LUMORA_EXPORT CPictureStagingBuffer {
public:
    // Memory kept after a message at most; a larger one is given back.
    static constexpr size_t kKeptCapacity = 16u << 20;

    // At least `size` bytes (contents unspecified), or null when they cannot
    // be had.
    unsigned char* Reserve(size_t size);
    // Gives the memory back when it is above kKeptCapacity.
    void Trim();
    size_t Capacity() const { return m_nCapacity; }

private:
    std::unique_ptr<unsigned char[]> m_pData;
    size_t m_nCapacity = 0;
};

// What both message helpers share: the record copy, the callbacks, and the
// staging buffer an encrypted message is built in.
class LUMORA_EXPORT CPictureControlCommandStage {
public:
    CPictureControlCommandStage() = default;
    virtual ~CPictureControlCommandStage();
    CPictureControlCommandStage(const CPictureControlCommandStage&) = delete;
    CPictureControlCommandStage& operator=(const CPictureControlCommandStage&) = delete;

    // Builds messages in `buffer` (kept by the caller, used by one message at
    // a time) instead of in memory of this helper's own.
    void UseStagingBuffer(CPictureStagingBuffer* buffer) { m_pStagingBuffer = buffer; }

    void SetCallbacks(PConSendCallback send, PConFrameSizeCallback frameSize, void* context);
    // Copies the piece into the staging buffer (-1 when it would run past the
    // end) or, without one, hands it to the send callback (its non-zero
    // result is returned); then advances the write offset.
    int DataCallback(const unsigned char* data, unsigned int size);
    // Pads [written, total) with the pad count and encrypts total bytes in
    // place; 0 without an encoder or when total is not whole blocks, else
    // the encoder's result.
    static int Encrypt(unsigned char* buffer, unsigned int written, unsigned int total, CEncoder* encoder);
    unsigned int GetWriteOffset() const { return m_nWriteOffset; }

protected:
    // Pieces at least this long are encrypted from their own memory into
    // the staging buffer instead of being copied and encrypted later.
    static constexpr unsigned int kDirectEncryptMinimum = 1024;

    // The staged bytes from `base` on are encrypted with the encoder.
    void BeginEncryption(CEncoder* encoder, unsigned int base);
    // Stages a large piece: whole blocks encrypted on the way in.
    void StageEncrypted(const unsigned char* data, unsigned int size);
    // Pads and encrypts what is not encrypted yet; false on any shortfall.
    bool FinishEncryption(CEncoder* encoder);
    // Header size H and pad P of an encrypted body of `body` bytes.
    static void EncryptedOverhead(CEncoder* encoder, uint64_t body, unsigned int* headerSize, unsigned int* pad);
    // A staging buffer of `size` bytes: 0, or `zeroCode` / `allocCode`.
    int AllocateStaging(uint64_t size, int zeroCode, int allocCode);
    // Stages the encoder's block header for a body length (zeros when the
    // encoder gives none).
    int StageBlockHeader(CEncoder* encoder, unsigned int headerSize, unsigned int body);

    _PCONSETUP_PARAM m_param;
    CPictureStagingBuffer m_ownStaging;
    CPictureStagingBuffer* m_pStagingBuffer = &m_ownStaging;
    // The message being built in the staging buffer (null: none, and the
    // pieces go straight to the send callback).
    unsigned char* m_pStaging = nullptr;
    unsigned int m_nStagingSize = 0;
    unsigned int m_nWriteOffset = 0;
    unsigned int m_nPayloadLength = 0;
    CEncoder* m_pCipher = nullptr;
    unsigned int m_nCipherBase = 0;
    unsigned int m_nEncryptedUpTo = 0;
    bool m_bCipherFailed = false;
    PConSendCallback m_pSendCallback = nullptr;
    PConFrameSizeCallback m_pFrameSizeCallback = nullptr;
    void* m_pContext = nullptr;
};

// Builds one picture, screen-format or identifier message.
class LUMORA_EXPORT CPictureControlCommandHelper : public CPictureControlCommandStage {
public:
    // A frame the stream cannot carry (a Tight length above 22 bits, a chunk
    // without its bytes, a message above 2 GiB); refused before any byte.
    static constexpr int kErrorFrameNotFramable = -6;

    CPictureControlCommandHelper() = default;
    ~CPictureControlCommandHelper() override;

    // -1 without a record; copies it and reads the bandwidth and pacing flag.
    int Setup(const _PCONSETUP_PARAM* param);
    // -1 without a frame, -2 without the size, -6 for a frame that cannot be
    // framed; keeps the frame and sets *size to 20 + payload.
    int Parse(CEncodeChunkList* frame, unsigned int* size);
    int GetHeaderSize() const;
    unsigned int GetCommandSize() const;
    static int GetExHeaderSize();
    // The header size of an encode type (0: the chunk gets none).
    static int ChunkHeaderSize(int encodeType);

    const unsigned char* MakeVNesHeader(unsigned int length, bool littleEndianLength);
    const unsigned char* MakeRectsHeader(int count);
    // The chunk's header into *header; its size, 0 for types without one.
    int MakeChunkHeader(const CEncodeChunk& chunk, const unsigned char** header);
    const unsigned char* MakeTightHeader(const CEncodeChunk& chunk, uint8_t control);
    const unsigned char* MakeRawHeader(const CEncodeChunk& chunk);
    const unsigned char* MakeExHeader(const CEncodeChunk& chunk);
    // The stream header (and, with an encoder, the block header) of a body.
    int MakeCommandHeader(CEncoder* encoder, unsigned int length, bool littleEndianLength, unsigned int body,
                          unsigned int headerSize);
    // Rectangles header, then each chunk's header and data, with pacing.
    int MakeCommandData();

    int CreateCommandWithEncoder(CEncoder* encoder);
    int CreateScreenFormatCommandWithEncoder(CEncoder* encoder, int width, int height, int bpp,
                                             const SETWORKAREAINFO* workArea);
    int CreateIdentifier2(const unsigned char* identifier, unsigned char kind, unsigned char parameter,
                          unsigned char* out, unsigned int* outLength);

    // The pacing step after one chunk (no-op unless pacing is active).
    void Pace(const CEncodeChunk& chunk);
    // Microseconds to wait after a chunk, or -1 when pacing is off.
    static int64_t PacingWaitMicroseconds(bool pacing, int level, int64_t bandwidth, const CEncodeChunk& chunk);

private:
    CEncodeChunkList* m_pFrame = nullptr;
    unsigned char m_streamHeader[20] = {};
    unsigned char m_rectsHeader[4] = {};
    unsigned char m_rawHeader[12] = {};
    unsigned char m_tightHeader[16] = {};
    unsigned char m_exHeader[28] = {};
    int64_t m_nBandwidth = 0;
    bool m_bPacing = false;
};

// Builds one audio message.
class LUMORA_EXPORT CPictureControlCommandAudioHelper : public CPictureControlCommandStage {
public:
    CPictureControlCommandAudioHelper() = default;
    ~CPictureControlCommandAudioHelper() override;

    // -1 without a record, -2 when its address is invalid.
    int Setup(const _PCONSETUP_PARAM* param);
    int GetHeaderSize() const;
    unsigned int GetCommandSize() const;
    int CreateAudioCommandWithEncoder(CEncoder* encoder, CMemList* block);

private:
    unsigned char m_audioHeader[5] = {};
};

class LUMORA_EXPORT CPictureControlCommand {
public:
    CPictureControlCommand();
    virtual ~CPictureControlCommand();
    CPictureControlCommand(const CPictureControlCommand&) = delete;
    CPictureControlCommand& operator=(const CPictureControlCommand&) = delete;

    // -1 no record, -2 invalid address, -3 no send callback, -4 no context;
    // then replaces the encoder by the record's encryption type. 0.
    int Setup(_PCONSETUP_PARAM* param, PConSendCallback send, PConFrameSizeCallback frameSize, void* context);
    // A stream that begins now and must begin with a screen format (the
    // projector places pictures by it): until one goes out, pictures are
    // refused with kErrorScreenFormatOwed and nothing is written.
    void BeginStreamOwingScreenFormat();
    bool IsScreenFormatOwed();
    static constexpr int kErrorScreenFormatOwed = -100;
    int SendPictureCommand(CEncodeChunkList* frame);
    int SendScreenFormatCommand(int width, int height, int bpp, SETWORKAREAINFO* workArea);
    // Writes the 36-byte identifier message into out (at least 36 bytes).
    int CreateIdentifierCommand(unsigned char* identifier, unsigned char kind, unsigned char parameter,
                                unsigned char* out, unsigned int* outLength);
    int SendAudioCommand(CMemList* block);
    unsigned char* GetEncryptKey();
    unsigned char* GetEncryptKeyPN();
    void SetZKCTRKeys(unsigned long long rc, unsigned long long rs);

private:
    // What one message is built from, read when it starts.
    struct Channel {
        _PCONSETUP_PARAM param;
        std::shared_ptr<CEncoder> encoder;
        PConSendCallback send = nullptr;
        PConFrameSizeCallback frameSize = nullptr;
        void* context = nullptr;
        uint64_t stream = 0;
        bool screenFormatOwed = false;
    };
    // Called with m_sendOrder held: the channel as it is now, with counter
    // keys set since the last message given to its encoder.
    Channel TakeChannel();

    // Held only to read or replace the record, the callbacks, the encoder
    // and the pending keys; never across a write, so the session thread's
    // set-up, key changes and key reads do not wait for a paced frame.
    std::mutex m_mutex;
    // Keeps each message's bytes together on the channel: held by the
    // senders of messages across their writes, by nothing else, and taken
    // before m_mutex. The counter encoder counts blocks across messages, so
    // its encryptions happen in this order too.
    std::mutex m_sendOrder;
    // Shared with a message in progress: a new set-up replaces it without
    // pulling it from under that message.
    std::shared_ptr<CEncoder> m_pEncoder;
    _PCONSETUP_PARAM m_param;
    PConSendCallback m_pSendCallback = nullptr;
    PConFrameSizeCallback m_pFrameSizeCallback = nullptr;
    void* m_pContext = nullptr;
    // Where encrypted messages are built; used only with m_sendOrder held.
    CPictureStagingBuffer m_staging;
    // Counter keys given while a message may be encrypting: the next message
    // gives them to the encoder before its first block.
    bool m_bKeysPending = false;
    unsigned long long m_nPendingRC = 0;
    unsigned long long m_nPendingRS = 0;
    // Counts the streams begun, so a format written for an earlier stream
    // never settles the debt of a later one.
    uint64_t m_nStream = 0;
    bool m_bScreenFormatOwed = false;
};
