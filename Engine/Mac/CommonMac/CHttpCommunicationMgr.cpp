/*
 * Runs the log upload worker. Producers call AddSendData from any thread, which copies the item
 * into a FIFO queue under the upload-queue lock and signals the wait object. Run wakes on that
 * signal or every m_nWaitTime ms, drains the queue one item at a time and hands each item to
 * Upload, which picks a path by kind and sub-kind. Each post opens, uses and closes its own
 * session on the upload thread, and the upload settings are copied into that session under the
 * lock just before. Start must come first, since it makes the wait object and the thread; Stop and
 * the destructor set the kill flag and MarkClosed the session so no new session opens.
 */
#include "Engine/Mac/CommonMac/CHttpCommunicationMgr.h"
#include "Engine/common/LogSite.h"

#include <cwchar>
#include <new>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/SyncroMCFD.h"

namespace {

constexpr wchar_t kHttpStart[] = L"CHttpCommunicationMgr::Start()";
constexpr wchar_t kStop[] = L"CHttpCommunicationMgr::Stop()";
constexpr wchar_t kRun[] = L"CHttpCommunicationMgr::Run()";
constexpr wchar_t kPost[] = L"CHttpCommunicationMgr::Post()";


// Characters a host setting may not carry: anything that would change the
// address beyond its host and port.
bool IsPlainHost(const std::string& host)
{
    // Rejects an empty host, any control character, space or non-ASCII byte, and the path, query,
    // fragment and user separators; a colon passes, so "host:8443" is accepted while "host/x" or
    // "user@host" is not.
    if (host.empty())
        return false;
    for (unsigned char c : host)
        if (c <= ' ' || c >= 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@')
            return false;
    return true;
}

} // namespace

CHttpCommunicationMgr::CHttpCommunicationMgr() = default;

CHttpCommunicationMgr::~CHttpCommunicationMgr()
{
    // A running thread is asked to end and its session is closed to new requests; DeleteThread
    // runs in every case before the wait object and the leftover queue are freed.
    if (IsRunThread()) {
        SetKillThread(true);
        m_session.MarkClosed();
    }
    DeleteThread();
    m_pWaitObject.reset();
    ClearSendDataList();
}

int CHttpCommunicationMgr::Start(_HTTP_SETTING_INFO* settings)
{
    ControllerLog(L"%ls. %ld. Start", LOG_AT(kHttpStart));
    {
        CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
        if (m_bRunThread.load())
            return 0;
        // Running from here on, so a second Start cannot create a second thread
        // before this one has set the flag itself.
        m_bRunThread.store(true);
        m_bKillThread.store(false);
        // The wait object is made once and kept across Stop and Start, so items queued after a
        // Stop still find it to signal.
        if (!m_pWaitObject) {
            m_pWaitObject = std::make_unique<CWaitObjectMac>();
            m_pWaitObject->Initialize(nullptr);
        }
    }
    ControllerLog(L"%ls. %ld. CreateThread start", LOG_AT(kHttpStart));
    if (settings)
        m_settings = *settings;
    // Undoes the MarkClosed of an earlier Stop; without it every post of the new thread would fail
    // to open a session.
    m_session.AllowSessions();
    int result = CreateThread(0, this);
    if (result != 0) {
        // Clears the flag set under the lock above so a later Start can try again instead of
        // returning 0 with no thread.
        SetRunThread(false);
        ControllerLog(L"%ls. %ld. CreateThread is failed. nRet=%d", LOG_AT(kHttpStart), result);
        return -2;
    }
    ControllerLog(L"%ls. %ld. End", LOG_AT(kHttpStart));
    return 0;
}

int CHttpCommunicationMgr::Stop()
{
    ControllerLog(L"%ls. %ld. Start", LOG_AT(kStop));
    if (!IsRunThread()) {
        ControllerLog(L"%ls. %ld. !IsRunThread()", LOG_AT(kStop));
        return -1;
    }
    SetKillThread(true);
    // The running request, if any, finishes or times out on the upload
    // thread, which alone owns it; no new one is started.
    m_session.MarkClosed();
    // With 20 rounds the pre-decrement allows at most 19 sleeps of 100 ms while the thread still
    // runs, plus the fixed 100 ms after, so about 2 s pass before DeleteThread.
    int counter = kStopPollRounds;
    while (IsRunThread() && --counter > 0)
        CToolMac::Sleep(kStopPollIntervalMs);
    CToolMac::Sleep(kStopPollIntervalMs);
    DeleteThread();
    ControllerLog(L"%ls. %ld. End", LOG_AT(kStop));
    return 0;
}

bool CHttpCommunicationMgr::IsRunThread()
{
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    return m_bRunThread.load();
}

void CHttpCommunicationMgr::SetRunThread(bool running)
{
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    m_bRunThread.store(running);
}

// Read without the lock: every write of this flag happens under it, and the atomic load is enough
// for a reader.
bool CHttpCommunicationMgr::IsKillThread() { return m_bKillThread.load(); }

void CHttpCommunicationMgr::SetKillThread(bool kill)
{
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    m_bKillThread.store(kill);
}

bool CHttpCommunicationMgr::AddSendData(_HTTP_SEND_DATA_INFO* source)
{
    // A null pData with a positive length is accepted as an item without data; the copy is made
    // before the lock so the lock covers only the push.
    if (!source || source->nLength < 0)
        return false;
    std::unique_ptr<Item> item;
    try {
        item = std::make_unique<Item>();
        item->kind = source->nKind;
        item->subKind = source->nSubKind;
        item->flag = source->nFlag;
        item->hasData = source->pData != nullptr;
        if (source->pData)
            item->data.assign(source->pData, source->pData + source->nLength);
    } catch (const std::bad_alloc&) {
        return false;
    }
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    try {
        m_queue.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Before the first Start there is no wait object; the item stays queued and is found by the
    // thread's first drain.
    if (m_pWaitObject)
        m_pWaitObject->SetSignal();
    return true;
}

void CHttpCommunicationMgr::SetUploadSettings(const HttpUploadSettings& settings)
{
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    m_uploadSettings = settings;
}

std::wstring CHttpCommunicationMgr::ConnectFwUpdateServerURI()
{
    std::string host;
    {
        CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
        host = m_uploadSettings.serverHost;
    }
    if (!IsPlainHost(host))
        return std::wstring();
    std::wstring address = L"https://" + std::wstring(host.begin(), host.end()) + L"/";
    return address + (m_settings.bStaging ? kStagingPrefix : kProductionPrefix);
}

int CHttpCommunicationMgr::Run(void*)
{
    SetRunThread(true);
    while (true) {
        if (m_pWaitObject) {
            // Wakes on a signal or after m_nWaitTime (10 ms), so the queue is also checked every
            // 10 ms when nothing signals.
            m_pWaitObject->WaitForSignal(m_nWaitTime);
            ResetSendSignal(); // the queue is drained below, so no wake-up is lost
        }
        if (IsKillThread())
            break;
        // Each item is freed when its unique_ptr leaves scope after Upload, whatever the outcome;
        // on kill the remaining items stay queued.
        while (std::unique_ptr<Item> item = GetSendData()) {
            ControllerLog(L"%ls. %ld. UploadData Kind:%d", LOG_AT(kRun), item->kind);
            Upload(*item);
            if (IsKillThread())
                break;
        }
        if (IsKillThread())
            break;
    }
    // Cleared here so the poll in Stop sees the thread finish.
    SetRunThread(false);
    ExitThread(static_cast<unsigned int>(-1));
    return -1;
}

void CHttpCommunicationMgr::Upload(const Item& item)
{
    // An item without data posts a null body with length 0.
    unsigned char* body = item.hasData ? const_cast<unsigned char*>(item.data.data()) : nullptr;
    int length = static_cast<int>(item.data.size());
    // Kind 0 goes by sub-kind to one of the three log paths, and kind 1 is sent only with flag 1;
    // any other kind or flag is dropped without a log line.
    if (item.kind == kUploadKindProjectorLog) {
        switch (item.subKind) {
        case kUploadStatusLog: PostStatusLog(body, length); break;
        case kUploadEventLog: PostEventLog(body, length); break;
        case kUploadConfigLog: PostConfigLog(body, length); break;
        default: ControllerLog(L"%ls. %ld. Unknown Data Kind...", LOG_AT(kRun)); break;
        }
    } else if (item.kind == kUploadKindAnalytics && item.flag == 1) {
        PostAnalytics(item);
    }
}

void CHttpCommunicationMgr::PostAnalytics(const Item& item)
{
    // Analytics go as a text post, which this session does not send.
    std::wstring text(item.data.begin(), item.data.end());
    // The constructor above widens each byte to one wchar_t. The post's result is not used, and
    // the session is closed even when it did not open.
    std::wstring address = kAnalyticsPath;
    if (m_session.OpenSession(const_cast<wchar_t*>(kAnalyticsUserAgent), m_settings.szSetting1,
                              m_settings.szSetting2, m_settings.szSetting3))
        m_session.PostRequest(address.data(), text.data());
    m_session.CloseSession();
}

std::unique_ptr<CHttpCommunicationMgr::Item> CHttpCommunicationMgr::GetSendData()
{
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    // Oldest item first; a null result ends the drain loop in Run.
    if (m_queue.empty())
        return nullptr;
    std::unique_ptr<Item> item = std::move(m_queue.front());
    m_queue.pop_front();
    return item;
}

void CHttpCommunicationMgr::ClearSendDataList()
{
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    m_queue.clear();
}

void CHttpCommunicationMgr::ResetSendSignal()
{
    CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
    if (m_pWaitObject)
        m_pWaitObject->ResetSignal();
}

bool CHttpCommunicationMgr::PostStatusLog(unsigned char* body, int length)
{
    return PostLog(kStatusLogPath, body, length);
}

bool CHttpCommunicationMgr::PostEventLog(unsigned char* body, int length)
{
    return PostLog(kEventLogPath, body, length);
}

bool CHttpCommunicationMgr::PostConfigLog(unsigned char* body, int length)
{
    return PostLog(kConfigLogPath, body, length);
}

bool CHttpCommunicationMgr::PostLog(const wchar_t* path, unsigned char* body, int length)
{
    std::wstring base = ConnectFwUpdateServerURI();
    if (base.empty()) {
        ControllerLog(L"%ls. %ld. no update server is set: nothing is sent", LOG_AT(kPost));
        return false;
    }
    wchar_t address[kUploadAddressChars];
    // std::swprintf reports a negative count when the text and its terminator do not fit, so both
    // checks stop here instead of posting a cut address.
    int written = std::swprintf(address, kUploadAddressChars, L"%ls%ls", base.c_str(), path);
    if (written < 0 || written >= kUploadAddressChars) {
        ControllerLog(L"%ls. %ld. the upload address is too long: nothing is sent", LOG_AT(kPost));
        return false;
    }
    return Post(address, body, length);
}

bool CHttpCommunicationMgr::Post(wchar_t* address, unsigned char* body, int length)
{
    {
        // m_uploadSettings is guarded by the upload-queue lock; copying it for each request makes
        // a SetUploadSettings take effect from the next post.
        CStLock lock(&gSYNCRO_SYNCRO_NAME_UPLOAD_PJ_LOG, true);
        m_session.Configure(m_uploadSettings);
    }
    bool posted = false;
    // OpenSession fails after MarkClosed, so no new request starts while a Stop is under way;
    // CloseSession runs either way.
    if (m_session.OpenSession(const_cast<wchar_t*>(kUploadUserAgent), m_settings.szSetting1, m_settings.szSetting2,
                              m_settings.szSetting3))
        posted = m_session.PostRequest(address, body, length);
    m_session.CloseSession();
    return posted;
}

