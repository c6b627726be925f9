/*
 * Receives pen and touch packets from one projector over TCP on a worker thread and turns pen
 * packets into tag_PEN_INFO events for the IFCNTranslater. Start creates the thread; Run connects,
 * may send an identifier packet, then loops until the kill flag, a shutdown packet or a connection
 * error, and reports its ending code through OnErrorEvent. Stop sets the kill flag and shuts the
 * socket down so that a blocked receive returns. The flags are guarded by the global
 * gSYNCRO_PENDATA lock and the socket handle by m_socketEnd, while partial reads carry over in
 * m_ucPreBuffer.
 */
#include "Engine/common/Forward_Coordinates_via_Network/CFCNClient.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/time.h>

#include "Engine/common/CEncoder.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/Forward_Coordinates_via_Network/IFCNTranslater.h"
#include "Platform/Clock/Clock.h"
#include "Engine/common/SessionCryptoConstants.h"

// A single mutex shared by every CFCNClient, so each flag access briefly serializes across all
// instances.
LUMORA_SYNCRO_MUTEX(gSYNCRO_PENDATA);

// Callers must declare a kFunction in scope. Nothing is logged while g_pPrjControllerLog is null.
#define FCN_LOG(format, ...)                                                                                        \
    do {                                                                                                            \
        if (g_pPrjControllerLog)                                                                                    \
            g_pPrjControllerLog->outW(format, LOG_AT(kFunction), ##__VA_ARGS__);                                    \
    } while (0)

namespace {

// Start and Stop poll at most 20 times, 100 ms apart, so each waits up to about 1.9 s.
constexpr int kStartLooks = 20;
constexpr uint64_t kLookIntervalMicroseconds = 100000;
// A 50 ms receive timeout makes recv return often enough for the loop to notice the kill flag.
constexpr int kReceiveTimeoutMicroseconds = 50000;

// p[3] is widened to uint32_t before the 24-bit shift so that a high byte at or above 0x80 is not
// shifted into the sign bit of an int.
uint32_t ReadLE32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t ReadLE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Returns the bytes needed to reach the next block multiple. For example, block 16 and size 20
// give (16-4)%16 = 12, size 32 gives 0, and block 0 (no cipher) gives 0.
int Padding(int blockSize, int size) { return blockSize > 0 ? (blockSize - size % blockSize) % blockSize : 0; }

} // namespace

CFCNClient::CFCNClient() = default;

// Sets the kill flag first so the thread leaves its loop, then deletes the thread, and only then
// closes the socket it was reading.
CFCNClient::~CFCNClient()
{
    SetFlag(m_bKillFlag, true);
    DeleteThread();
    CloseSocket();
}

bool CFCNClient::GetFlag(bool& flag)
{
    CStLock lock(&gSYNCRO_PENDATA, true);
    return flag;
}

void CFCNClient::SetFlag(bool& flag, bool value)
{
    CStLock lock(&gSYNCRO_PENDATA, true);
    flag = value;
}

int CFCNClient::Init(int projectorId, CIPAddress& computerAddress, CIPAddress& projectorAddress, int port,
                     int encryptType, unsigned char* key, IFCNTranslater* translater, bool sendIdentifier,
                     unsigned int identifier, bool displayFlag, int displayX, int displayY, int displayWidth,
                     int displayHeight, unsigned long long rc, unsigned long long rs, unsigned char* dek)
{
    return IFCNClient::Init(projectorId, computerAddress, projectorAddress, port, encryptType, key, translater,
                            m_nMaxX, m_nMaxY, sendIdentifier, identifier, displayFlag, displayX, displayY,
                            displayWidth, displayHeight, rc, rs, dek);
}

void CFCNClient::OnErrorEvent(int projectorId, int code)
{
    if (m_pTranslater)
        m_pTranslater->OnErrorEvent(projectorId, code);
}

// Reports not running only when the thread is stopped and the run flag is also clear; either one
// alone counts as still running.
bool CFCNClient::StillRunning()
{
    int status = 0;
    GetRunStatus(&status);
    if (status == kNotRunning && !GetFlag(m_bRunFlag))
        return false;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outA("DisconnectCheck: FCN(%p) is running", static_cast<void*>(this));
    return true;
}

// A leftover finished thread is deleted and the kill flag cleared before a new thread is made. The
// method then waits for Run to raise the run flag, but still returns 0 if it never does within the
// polling window.
int CFCNClient::Start()
{
    static const wchar_t kFunction[] = L"CFCNClient::Start";
    FCN_LOG(L"%ls. %ld ID(%ld) start", static_cast<long>(m_nProjectorID));
    int status = 0;
    GetRunStatus(&status);
    if (status == kNotRunning) {
        DeleteThread();
        SetFlag(m_bKillFlag, false);
        FCN_LOG(L"%ls. %ld ID(%ld) Call CreateThread()", static_cast<long>(m_nProjectorID));
        if (CreateThread(0, this) != 0) {
            FCN_LOG(L"%ls. %ld ID(%ld) end", static_cast<long>(m_nProjectorID));
            return -1;
        }
    }
    FCN_LOG(L"%ls. %ld ID(%ld) Waiting...", static_cast<long>(m_nProjectorID));
    for (int look = 0; look < kStartLooks; ++look) {
        if (GetFlag(m_bRunFlag))
            break;
        if (look + 1 < kStartLooks)
            lumora::platform::CurrentClock().SleepMicroseconds(kLookIntervalMicroseconds);
    }
    FCN_LOG(L"%ls. %ld ID(%ld) end", static_cast<long>(m_nProjectorID));
    return 0;
}

// After the wait there is always a further 100 ms sleep, even when the thread was not running.
int CFCNClient::Stop()
{
    int status = 0;
    GetRunStatus(&status);
    if (status != kNotRunning) {
        SetFlag(m_bKillFlag, true);
        // A receive, or a connect to a projector that stays silent, returns
        // now rather than at its time-out.
        ShutdownSocket();
        for (int look = 0; look < kStartLooks; ++look) {
            if (!GetFlag(m_bRunFlag))
                break;
            if (look + 1 < kStartLooks)
                lumora::platform::CurrentClock().SleepMicroseconds(kLookIntervalMicroseconds);
        }
    }
    lumora::platform::CurrentClock().SleepMicroseconds(kLookIntervalMicroseconds);
    SetFlag(m_bKillFlag, true); // a thread that had not begun yet ends at its first look
    DeleteThread();
    return 0;
}

// The socket is closed before the run flag drops, so StillRunning turns false only after the
// connection is gone. The code passed on is 0 for a kill or a shutdown packet.
int CFCNClient::Run(void*)
{
    static const wchar_t kFunction[] = L"CFCNClient::Run";
    const int code = RunCore(true);
    CloseSocket();
    FCN_LOG(L"%ls. %ld ID(%ld) end", static_cast<long>(m_nProjectorID));
    SetFlag(m_bRunFlag, false);
    OnErrorEvent(m_nProjectorID, code);
    return 0;
}

// Runs the same loop synchronously with no socket and no identifier. It then clears the source and
// any stashed bytes so a later real run starts empty.
int CFCNClient::RunOverSourceForTesting(ByteSource source)
{
    m_source = std::move(source);
    const int code = RunCore(false);
    m_source = nullptr;
    m_nPreBufferLength = 0;
    SetFlag(m_bRunFlag, false);
    return code;
}

// Worked sizes: for type 0, h = 0 and the block size is 0, so first is kHeaderSize+4, pen is 44
// and touch is 62. For type 1, first is kHeaderSize+16+Padding(16,20)+4 = kHeaderSize+32. Any
// other type returns the default PacketSizes.
CFCNClient::PacketSizes CFCNClient::SizesForEncryption(int encryptType)
{
    // H by encryption type: the counter mode has no cipher header on this
    // channel whatever its encoder reports; B is 16 with either cipher.
    PacketSizes sizes;
    int blockSize = 0;
    if (encryptType == 1) {
        sizes.header = 16;
        blockSize = 16;
    } else if (encryptType == 3) {
        sizes.header = 0;
        blockSize = 16;
    } else if (encryptType != 0) {
        return sizes;
    }
    const int h = sizes.header;
    sizes.first = kHeaderSize + h + Padding(blockSize, h + 4) + 4;
    sizes.pen = h + Padding(blockSize, h + kPenDataSize) + 44;
    sizes.touch = h + Padding(blockSize, h + kTouchDataSize) + 62;
    return sizes;
}

// For type 1 the 8-byte key is written twice to form a 16-byte AES key. For type 3 the counter
// decoder takes RC, RS and DEK.
int CFCNClient::RunCore(bool connect)
{
    static const wchar_t kFunction[] = L"CFCNClient::Run";
    const long id = m_nProjectorID;
    FCN_LOG(L"%ls. %ld ID(%ld) start", id);
    std::unique_ptr<CEncoder> decoder;
    if (m_nEncryptType == 1) {
        unsigned char key[16];
        std::memcpy(key, m_ucKey, 8);
        std::memcpy(key + 8, m_ucKey, 8);
        decoder.reset(Encrypt::createAESEncoder(key));
    } else if (m_nEncryptType == 3) {
        decoder.reset(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartPen, nullptr, 0));
        if (decoder) {
            decoder->setRC(m_ullRC);
            decoder->setRS(m_ullRS);
            decoder->setDEK(m_ucDEK, sizeof m_ucDEK);
        }
    }
    // Returns -6 when a cipher type was asked for but no decoder was made, or when the type is not
    // 0, 1 or 3.
    if ((m_nEncryptType != 0 && !decoder) || (m_nEncryptType != 0 && m_nEncryptType != 1 && m_nEncryptType != 3)) {
        FCN_LOG(L"%ls. %ld ID(%ld) Encrypt Object Error", id);
        return -6;
    }
    const PacketSizes sizes = SizesForEncryption(m_nEncryptType);
    FCN_LOG(L"%ls. %ld ProjectorID(%ld) PenDataSize(%d)", id, sizes.pen);
    FCN_LOG(L"%ls. %ld ProjectorID(%ld) nTouchDataSize(%d)", id, sizes.touch);
    // The run flag is raised before connecting, so Start's wait ends even while connect is still
    // pending.
    SetFlag(m_bRunFlag, true);
    if (connect) {
        FCN_LOG(L"%ls. %ld ID(%ld) Call CreateClientSocket()", id);
        if (CreateClientSocket() < 0)
            return -401;
    }
    FCN_LOG(L"%ls. %ld ID(%ld) recv...", id);
    if (connect && m_bSendIdentifier)
        SendIdentifier();
    return ReceiveLoop(decoder.get(), sizes);
}

// Two phases alternate. The header phase reads firstSize bytes, which hold the header and the
// first encrypted part, and validates them. The data phase reads the kind byte and then the rest
// of that kind's packet. The loop returns 0 on kill or shutdown, -406 on a closed connection or a
// bad header, and -2 when decryption fails.
int CFCNClient::ReceiveLoop(CEncoder* decoder, const PacketSizes& sizes)
{
    static const wchar_t kFunction[] = L"CFCNClient::Run";
    const long id = m_nProjectorID;
    const int h = sizes.header;
    const int firstSize = sizes.first;
    const int encryptedFirst = firstSize - kHeaderSize; // F
    // work keeps a decrypted copy of the first part so that the raw bytes in buffer stay as
    // received while the rest of the packet is read.
    std::vector<unsigned char> work(static_cast<size_t>(firstSize));
    unsigned char buffer[kPreBufferSize];
    char* raw = reinterpret_cast<char*>(buffer);
    bool dataPhase = false;
    int mode = 0;
    int expected = firstSize;
    m_nPreBufferLength = 0;

    for (;;) {
        if (GetFlag(m_bKillFlag)) {
            FCN_LOG(L"%ls. %ld ID(%ld) Stop", id);
            return 0;
        }
        int judged = 0;
        if (!dataPhase) {
            if (m_nPreBufferLength == 0)
                judged = RecievedHeaderSizeCheck(raw, Receive(raw, firstSize), firstSize);
            else
                judged = BindPreBuffer(raw, firstSize);
            // -1 means recv failed. A reset ends the run, a timeout or EINTR loops again (which
            // also rechecks the kill flag), and any other error ends the run.
            if (judged == -1) {
                const int error = m_nLastError;
                if (error != ETIMEDOUT)
                    FCN_LOG(L"%ls. %ld ID(%ld) Error UnKnown : [%d]", id, error);
                if (error == ECONNRESET) {
                    FCN_LOG(L"%ls. %ld ID(%ld) Error(3)", id);
                    return -406;
                }
                if (IsTimeoutError(error))
                    continue;
                FCN_LOG(L"%ls. %ld ID(%ld) Error(4)", id);
                return -406;
            }
            if (judged == -406)
                return -406;
            // -2 means only part arrived: the bytes are stashed, and the next turn finishes them
            // through BindPreBuffer.
            if (judged == -2)
                continue;
            if (IsHeaderError(buffer))
                return -406;
            dataPhase = true;
        }

        // Data phase.
        if (m_nPreBufferLength == 0) {
            const unsigned char* first = buffer;
            if (decoder) {
                std::memcpy(work.data(), buffer, static_cast<size_t>(firstSize));
                if (Decrypt(work.data() + kHeaderSize, encryptedFirst, encryptedFirst, decoder) != encryptedFirst)
                    return -2;
                first = work.data();
            }
            // The kind byte follows the header and the cipher header, which is h bytes long.
            const int kind = first[kHeaderSize + h];
            if (kind == kKindPenDropped || kind == kKindPen) {
                mode = kind;
                expected = sizes.pen;
            } else if (kind == kKindTouch) {
                mode = kind;
                expected = sizes.touch;
            } else if (kind == kKindShutdown) {
                FCN_LOG(L"%ls. %ld ID(%ld) Shutdown", id);
                return 0;
            } else {
                // Nothing of an unknown kind is delivered or read further:
                // the next bytes must be a header.
                FCN_LOG(L"%ls. %ld ID(%ld) Unknown", id);
                dataPhase = false;
                continue;
            }
            // A failed receive counts as zero bytes, so total is at least firstSize and the
            // shortfall is stashed by RecievedSizeCheck.
            const int received = Receive(raw + firstSize, expected - firstSize);
            const int total = firstSize + std::max(received, 0);
            judged = RecievedSizeCheck(raw, total, mode, sizes.pen, sizes.touch);
        } else {
            judged = BindPreBuffer(raw, expected);
            if (judged == -406)
                return -406;
            if (judged == -1) {
                const int error = m_nLastError;
                FCN_LOG(L"%ls. %ld ID(%ld) Error UnKnown : [%d]", id, error);
                FCN_LOG(L"%ls. %ld ID(%ld) Error(4)", id);
                return -406;
            }
        }
        // -2 keeps dataPhase set so the stashed bytes are completed next turn. -1 (more than
        // expected) drops the packet and goes back to reading a header.
        if (judged == -2)
            continue;
        dataPhase = false;
        if (judged != 0)
            continue;

        if (decoder) {
            // The decrypted first part replaces the raw one, and the remainder is then decrypted
            // in place right after it.
            std::memcpy(buffer, work.data(), static_cast<size_t>(firstSize));
            // H + padding + data − F: the packet after its header and its first part.
            const int rest = (mode == kKindTouch ? sizes.touch : sizes.pen) - kHeaderSize - encryptedFirst;
            if (Decrypt(buffer + firstSize, rest, rest, decoder) != rest)
                return -2;
        }
        // Only kKindPen packets are delivered, and only while m_bRunStatus is set. Dropped-pen and
        // touch packets are read in full and then discarded.
        if (m_bRunStatus.load() && mode == kKindPen && m_pTranslater) {
            tag_PEN_INFO info;
            ReadBufToPenInfo(buffer + kHeaderSize + h, m_nProjectorID, m_nMaxX, m_nMaxY, info);
            m_pTranslater->OnEvent(info);
        }
    }
}

// A non-positive length reads nothing and returns 0. A source result is capped at length, and a
// negative one becomes -1 with the error kept in m_nLastError.
int CFCNClient::Receive(char* buffer, int length)
{
    if (length <= 0)
        return 0;
    m_nLastError = 0;
    if (m_source) {
        int error = 0;
        const int result = m_source(buffer, length, &error);
        if (result < 0)
            m_nLastError = error;
        return result < 0 ? -1 : std::min(result, length);
    }
    CWQSSocketMac socket;
    const int result = socket.recv(m_nSocket, buffer, length, 0);
    if (result < 0)
        m_nLastError = socket.GetLastError();
    return result;
}

bool CFCNClient::IsTimeoutError(int error) const
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT || error == EINTR;
}

// Returns -1 on error and -406 when the peer closed. A short count stashes the bytes and returns
// -2; a full count returns 0.
int CFCNClient::RecievedHeaderSizeCheck(const char* buffer, int count, int expected)
{
    if (count == -1)
        return -1;
    if (count == 0)
        return -406;
    if (count < expected) {
        std::memcpy(m_ucPreBuffer, buffer, static_cast<size_t>(count));
        m_nPreBufferLength = count;
        return -2;
    }
    return 0;
}

// Compares total with the size of the current kind: equal returns 0, larger returns -1, and
// smaller stashes the bytes and returns -2.
int CFCNClient::RecievedSizeCheck(const char* buffer, int total, int mode, int penSize, int touchSize)
{
    const int expected = mode == kKindTouch ? touchSize : penSize;
    if (total == expected)
        return 0;
    if (total > expected)
        return -1;
    std::memcpy(m_ucPreBuffer, buffer, static_cast<size_t>(total));
    m_nPreBufferLength = total;
    return -2;
}

// Moves the stash to the front of buffer and empties it. With nothing stashed, or already at least
// expected bytes, it returns -1. Otherwise it reads the remainder; for example, with expected 64
// and 40 stashed, 10 received stashes 50 and returns -2, while 24 received returns 0.
int CFCNClient::BindPreBuffer(char* buffer, int expected)
{
    const int have = m_nPreBufferLength;
    std::memcpy(buffer, m_ucPreBuffer, static_cast<size_t>(have));
    m_nPreBufferLength = 0;
    if (have == 0 || have >= expected)
        return -1;
    const int received = Receive(buffer + have, expected - have);
    if (received == -1) {
        // A time-out keeps what arrived; the rest may still come.
        if (IsTimeoutError(m_nLastError)) {
            std::memcpy(m_ucPreBuffer, buffer, static_cast<size_t>(have));
            m_nPreBufferLength = have;
            return -2;
        }
        return -1;
    }
    if (received == 0)
        return -406;
    if (received == expected - have)
        return 0;
    std::memcpy(m_ucPreBuffer, buffer, static_cast<size_t>(have + received));
    m_nPreBufferLength = have + received;
    return -2;
}

// All three checks run and each failure is logged: the magic, the version, and a little-endian
// length at offset 16 that must not exceed kPreBufferSize.
bool CFCNClient::IsHeaderError(const unsigned char* buffer)
{
    static const wchar_t kFunction[] = L"CFCNClient::IsHeaderError";
    const long id = m_nProjectorID;
    bool error = false;
    if (std::memcmp(buffer, "TZMB", 4) != 0) {
        FCN_LOG(L"%ls. %ld ID(%ld) magicnum error!!(0x%x 0x%x 0x%x 0x%x)", id, buffer[0], buffer[1], buffer[2],
                buffer[3]);
        error = true;
    }
    if (std::memcmp(buffer + 4, "0600", 4) != 0) {
        FCN_LOG(L"%ls. %ld ID(%ld) version error!!", id);
        error = true;
    }
    if (ReadLE32(buffer + 16) > kPreBufferSize) {
        FCN_LOG(L"%ls. %ld ID(%ld) size error!!", id);
        error = true;
    }
    return error;
}

// Returns 0 when there is no encoder or when the length is not a whole number of blocks. Callers
// compare the result with the requested length, so 0 counts as failure.
int CFCNClient::Decrypt(unsigned char* buffer, int length, int decryptLength, CEncoder* encoder)
{
    (void)length;
    if (!encoder)
        return 0;
    const int block = encoder->blockSize();
    if (block <= 0 || decryptLength % block != 0)
        return 0;
    return encoder->decrypt(buffer, decryptLength);
}

// Coordinates are scaled to 0..65535. For example, maxX 1920 gives a scale of 65535/1920 = 34, so
// raw x 1000 becomes 34000. A zero or oversized maximum gives a scale of 1, and results are
// clamped at 65535.
void CFCNClient::ReadBufToPenInfo(const unsigned char* block, int projectorId, int maxX, int maxY, tag_PEN_INFO& info)
{
    const int scaleX = std::max(1, maxX > 0 ? 65535 / maxX : 1);
    const int scaleY = std::max(1, maxY > 0 ? 65535 / maxY : 1);
    info.nProjectorID = projectorId;
    // The pen key puts the projector id above a 16-bit pen id: projector 3 with pen 5 gives
    // 3*65536+5 = 196613.
    info.llPenKey = (static_cast<int64_t>(projectorId) << 16) + ReadLE16(block + 4);
    info.ullCarried = ReadLE32(block + 8);
    info.ullEventCode = ReadLE32(block + 12);
    info.ullButtons = ReadLE32(block + 16);
    info.x = static_cast<uint16_t>(std::min<int64_t>(65535, int64_t(ReadLE16(block + 20)) * scaleX));
    info.y = static_cast<uint16_t>(std::min<int64_t>(65535, int64_t(ReadLE16(block + 22)) * scaleY));
}

int CFCNClient::CreateClientSocket()
{
    CWQSSocketMac socket;
    const int fd = socket.socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1)
        return -1;
    {
        // The descriptor is published under m_socketEnd so that Stop's ShutdownSocket can reach it
        // while connect blocks.
        std::lock_guard<std::mutex> lock(m_socketEnd);
        m_nSocket = fd;
    }
    // Stopped before the socket was there: the connect below fails at once.
    if (GetFlag(m_bKillFlag))
        socket.shutdown(fd, SHUT_RDWR);
    timeval timeout{0, kReceiveTimeoutMicroseconds};
    const int on = 1;
    // Sets a 50 ms receive timeout, address reuse, and no SIGPIPE on writes to a closed peer.
    if (socket.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout) ==
            -1 ||
        socket.setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) == -1 ||
        socket.setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof on) == -1)
        return -2;
    CIPAddress local;
    local.Copy(m_cComputerAddress);
    // Binds to the computer's address with port 0, so the system chooses the local port.
    local.SetPort(0, true);
    int length = 0;
    sockaddr* address = local.GetSockaddr(length);
    if (!address || socket.bind(fd, address, length) == -1)
        return -3;
    CIPAddress remote;
    remote.Copy(m_cProjectorAddress);
    remote.SetPort(static_cast<unsigned short>(m_nPort), true);
    address = remote.GetSockaddr(length);
    if (!address)
        return -4;
    // An unreachable address, host or network is tolerated and returns 0, so the receive loop ends
    // on its first recv error instead. On any early return the descriptor stays in m_nSocket until
    // Run closes it.
    if (socket.connect(fd, address, length) == -1) {
        const int error = socket.GetLastError();
        if (error != EADDRNOTAVAIL && error != EHOSTUNREACH && error != ENETUNREACH)
            return -4;
    }
    return 0;
}

// The header carries the magic, the version, the computer's IPv4 address in network byte order at
// bytes 8 to 11, and a body length of 16 at byte 16. The body holds the identifier big-endian at
// bytes 4 to 7, the value 2 at byte 8, and byte 9 set to 0x00 for application type 3, otherwise
// 0xFF.
int CFCNClient::SendIdentifier()
{
    unsigned char header[kHeaderSize] = {'T', 'Z', 'M', 'B', '0', '6', '0', '0'};
    m_cComputerAddress.GetAddrNB(header + 8, 4);
    header[16] = 16;
    unsigned char body[16] = {};
    body[0] = kKindIdentifier;
    body[4] = static_cast<unsigned char>(m_unIdentifier >> 24);
    body[5] = static_cast<unsigned char>(m_unIdentifier >> 16);
    body[6] = static_cast<unsigned char>(m_unIdentifier >> 8);
    body[7] = static_cast<unsigned char>(m_unIdentifier);
    body[8] = 2;
    body[9] = m_nApplicationType == 3 ? 0x00 : 0xFF;
    CWQSSocketMac socket;
    if (socket.send(m_nSocket, reinterpret_cast<const char*>(header), sizeof header, MSG_NOSIGNAL) !=
        static_cast<int>(sizeof header))
        return -1;
    if (socket.send(m_nSocket, reinterpret_cast<const char*>(body), sizeof body, MSG_NOSIGNAL) !=
        static_cast<int>(sizeof body))
        return -2;
    return 0;
}

// Resetting to -1 under the lock makes repeated calls, from Run and from the destructor, do
// nothing.
void CFCNClient::CloseSocket()
{
    std::lock_guard<std::mutex> lock(m_socketEnd);
    if (m_nSocket != -1) {
        CWQSSocketMac socket;
        socket.closesocket(m_nSocket);
        m_nSocket = -1;
    }
}

// Shutdown does not release the descriptor; Run's CloseSocket still does that after the loop ends.
void CFCNClient::ShutdownSocket()
{
    std::lock_guard<std::mutex> lock(m_socketEnd);
    if (m_nSocket != -1)
        CWQSSocketMac().shutdown(m_nSocket, SHUT_RDWR);
}

#undef FCN_LOG
