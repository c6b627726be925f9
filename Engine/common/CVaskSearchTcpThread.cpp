/*
 * Searches one target over TCP on its own thread. Each Search opens a new CVaskTcpCommandSocket,
 * connects, sends the search command and then repeats ReceiveVaskData. ReceiveVaskData gathers one
 * header-and-body message at a time in m_aucReceive; a message may take several steps to arrive.
 * Each whole message goes to the client's AnalysisVaskSearchData, and the mergedReply flag it sets
 * decides whether the search is done. m_nConnectStatus shows how far the current attempt got.
 */
#include "Engine/common/CVaskSearchTcpThread.h"
#include "Engine/common/LogSite.h"

#include <cerrno>
#include <cstring>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskClient.h"
#include "Engine/common/CVaskTcpCommandSocket.h"
#include "Engine/common/CWQSSocketWrapping.h"
#include "Engine/common/ChannelLog.h"

namespace {

LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_TCP_SEARCH_THREAD);

constexpr wchar_t kSearchTcpRun[] = L"CVaskSearchTcpThread::Run()";
constexpr wchar_t kSearch[] = L"CVaskSearchTcpThread::Search()";
constexpr wchar_t kReceive[] = L"CVaskSearchTcpThread::ReceiveVaskData()";
constexpr int kReadStepMessage = 1;
constexpr int kReadStepComplete = 2;

// The failure codes, in Codes order, run from -1 to -12. All are negative, like kResultReadFailed,
// so Run retries any failed step; only completion (0) or cancellation (1) ends it.
const VaskTcpRecipe kSearchRecipe{
    kSearch,
    2,       // unicast search
    50000,   // 50 ms receive time-out
    true,    // always bound to the local address
    false,
    {-1, -4, -5, -6, -6, -7, -8, -9, -10, -11, -12},
};

uint32_t BodyLength(const unsigned char* header)
{
    // This is a little-endian 32-bit body length in header bytes 16 to 19: bytes 0x64 0x00 0x00
    // 0x00 give 100, so the whole message is 120 bytes.
    return static_cast<uint32_t>(header[16]) | static_cast<uint32_t>(header[17]) << 8 |
           static_cast<uint32_t>(header[18]) << 16 | static_cast<uint32_t>(header[19]) << 24;
}

} // namespace

CVaskSearchTcpThread::CVaskSearchTcpThread(CVaskClient* client)
    : CVaskTcpThreadBase(&sSYNCRO_NAME_TCP_SEARCH_THREAD), m_pcVaskClient(client)
{
}

CVaskSearchTcpThread::~CVaskSearchTcpThread()
{
    // The base destructor does not stop the thread, so the kill flag is raised first. Run,
    // Search's read loop and the connect wait then return before DeleteThread.
    SetKillFlg(true);
    DeleteThread();
}

int CVaskSearchTcpThread::StartSearch(CIPAddress& local, CIPAddress& target, int port, int connectType,
                                      CMartenDongle* dongle)
{
    return Start(local, target, port, connectType, dongle);
}

int CVaskSearchTcpThread::EndSearch()
{
    return End();
}

int CVaskSearchTcpThread::Run(void*)
{
    SetRunThread(true);
    while (!GetKillFlg()) {
        SearchThreadLog(L"%ls Call Search()", kSearchTcpRun);
        const int result = Search();
        SearchThreadLog(L"%ls Search() Result:%ld", kSearchTcpRun, static_cast<long>(result));
        // A failed attempt is retried with a new connection after 200 ms, until the kill flag is
        // set.
        if (result < 0) {
            CToolMac::Sleep(kRetryMs);
            continue;
        }
        SearchThreadLog(L"%ls SearchEnd", kSearchTcpRun);
        SetRunThread(false);
        return result;
    }
    SearchThreadLog(L"%ls Cancel!!", kSearchTcpRun);
    SetRunThread(false);
    return kResultCancelled;
}

int CVaskSearchTcpThread::Search()
{
    // A retry starts back at connecting, so IsConnectSuccess is false again until the new
    // connection is made. Resetting the count drops bytes left from a failed attempt.
    m_nConnectStatus = kStatusConnecting;
    m_nReceived = 0;
    // This is a local object: its socket is closed when Search returns, so each retry uses a new
    // connection.
    CVaskTcpCommandSocket connection(kSearchRecipe, m_nConnectType, m_pcMartenDongle);
    int result = connection.Connect(m_cLocalAddr, m_cTargetAddr, m_nPort, [this] { return GetKillFlg(); });
    if (result == 0) {
        m_nConnectStatus = kStatusConnected;
        result = connection.SendCommand(m_cLocalAddr);
    }
    if (result == 0) {
        m_nConnectStatus = kStatusWaitingReply;
        bool delivered = false;
        // Ends on a complete reply, a failed read step or the stop request.
        for (;;) {
            if (GetKillFlg()) {
                SearchThreadLog(L"%ls [%ls] Cancel!!", kSearch, m_cTargetAddr.GetWString());
                result = kResultCancelled;
                break;
            }
            // The 10 ms pause is skipped after a step that took bytes or a message, so a reply
            // arriving in pieces is read without delay.
            if (!delivered)
                CToolMac::Sleep(kIdleMs);
            const int step = ReceiveVaskData(connection.Descriptor());
            if (step < 0) {
                SearchThreadLog(L"%ls [%ls] ReceiveVaskData() Error!!", kSearch, m_cTargetAddr.GetWString());
                result = kResultReadFailed;
                break;
            }
            if (step == kReadStepComplete) {
                m_nConnectStatus = kStatusComplete;
                result = kResultComplete;
                break;
            }
            delivered = step == kReadStepMessage;
        }
    }
    SearchThreadLog(L"%ls [%ls] Result:%ld", kSearch, m_cTargetAddr.GetWString(), static_cast<long>(result));
    return result;
}

int CVaskSearchTcpThread::ReadMore(CWQSSocketWrapping* socket, int fd, int wanted)
{
    const int count = socket->recv(fd, reinterpret_cast<char*>(m_aucReceive + m_nReceived), wanted, 0);
    if (count > 0)
        m_nReceived += count;
    return count;
}

int CVaskSearchTcpThread::ReceiveVaskData(int fd)
{
    // A facade is made on every step for the current connect type. If it cannot be made, the step
    // fails and Search ends with kResultReadFailed.
    CWQSSocketWrapping facade;
    if (!facade.Create(m_nConnectType, WQS_PROTOCOL_VASK, m_pcMartenDongle))
        return -1;
    CWQSSocketWrapping* socket = facade.GetInstance();

    fd_set readSet;
    socket->FD_ZERO(&readSet);
    socket->FD_SET(fd, &readSet);
    const timeval wait{0, kReadSelectUs};
    const int ready = socket->select(fd + 1, &readSet, nullptr, nullptr, &wait);
    if (ready == 0)
        return 0;

    bool failed = ready < 0;
    if (failed)
        SearchThreadLog(L"%ls header select error.", kReceive);
    int count = 0;
    // Only the missing header bytes are asked for: with 12 of 20 held, recv is asked for 8.
    if (!failed && m_nReceived < kHeaderSize) {
        count = ReadMore(socket, fd, kHeaderSize - m_nReceived);
        failed = count <= 0;
    }
    uint32_t body = 0;
    // Once the header is whole, the body is read in the same step. Only the bytes that end this
    // message are asked for, so a following message stays in the socket: with body 100 and 20
    // bytes held, 100 are asked for.
    if (!failed && m_nReceived >= kHeaderSize) {
        body = BodyLength(m_aucReceive);
        if (body > static_cast<uint32_t>(kMaxBody)) {
            failed = true;
        } else if (m_nReceived < kHeaderSize + static_cast<int>(body)) {
            count = ReadMore(socket, fd, kHeaderSize + static_cast<int>(body) - m_nReceived);
            failed = count <= 0;
        }
    }

    if (failed) {
        // recv returning 0 after select reported data is taken as a closed connection: it is
        // logged as error 0 and the step returns -1. A failed select leaves count at 0 and takes
        // the socket's last error instead.
        const int error = count == 0 && ready > 0 ? 0 : socket->GetLastError();
        if (g_pPrjControllerLog)
            g_pPrjControllerLog->outW(L"%ls. %ld Client=%p recv Err = %ld", LOG_AT(kReceive),
                                      static_cast<void*>(m_pcVaskClient), static_cast<long>(error));
        // Nothing there yet: the bytes already read wait for the next step.
        if (count == -1 && (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT))
            return 0;
        return -1;
    }

    const int total = kHeaderSize + static_cast<int>(body);
    if (m_nReceived < total)
        return kReadStepMessage;   // part of a message: read on at once

    m_nReceived = 0;
    if (!m_pcVaskClient)
        return 0;
    _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{};
    m_pcVaskClient->AnalysisVaskSearchData(m_cLocalAddr, m_cTargetAddr, m_aucReceive, total, &option);
    // The client's parser sets mergedReply when this reply completed the search; otherwise the
    // next message is read at once.
    return option.mergedReply ? kReadStepComplete : kReadStepMessage;
}
