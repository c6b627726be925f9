#pragma once
// The log upload thread: producers queue items from any thread and return at
// once; the thread posts them one by one over HTTPS, each in a session of its
// own, and drops each item after one attempt whatever the outcome.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac/CHttpCommunicationMac.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Engine/common/HttpUploadSettings.h"

// Settings given to Start, copied by value.
struct _HTTP_SETTING_INFO {
    bool bStaging;              // true: the staging base address
    wchar_t szSetting1[1024];   // handed to the session opener, not applied
    wchar_t szSetting2[1024];
    wchar_t szSetting3[1024];
};
static_assert(offsetof(_HTTP_SETTING_INFO, szSetting1) == 4);
static_assert(offsetof(_HTTP_SETTING_INFO, szSetting2) == 4100);
static_assert(offsetof(_HTTP_SETTING_INFO, szSetting3) == 8196);
static_assert(sizeof(_HTTP_SETTING_INFO) == 12292);

// Upload item kinds.
constexpr int32_t kUploadKindProjectorLog = 0;
constexpr int32_t kUploadKindAnalytics = 1;
constexpr int32_t kUploadStatusLog = 0;
constexpr int32_t kUploadEventLog = 1;
constexpr int32_t kUploadConfigLog = 2;

// One upload item; AddSendData copies it and its data.
struct _HTTP_SEND_DATA_INFO {
    int32_t nKind;     // 0 projector log, 1 analytics
    int32_t nSubKind;  // for kind 0: 0 status, 1 event, 2 configuration
    int32_t nFlag;     // kind 1 is sent only when it is 1
    unsigned char* pData; // the body; may be null
    int32_t nLength;
};
static_assert(offsetof(_HTTP_SEND_DATA_INFO, nFlag) == 8);
static_assert(offsetof(_HTTP_SEND_DATA_INFO, pData) == 16);
static_assert(offsetof(_HTTP_SEND_DATA_INFO, nLength) == 24);
static_assert(sizeof(_HTTP_SEND_DATA_INFO) == 32);

class LUMORA_EXPORT CHttpCommunicationMgr : public CThreadMac {
public:
    CHttpCommunicationMgr();
    // Stops the thread when the owner has not (items still queued are freed).
    ~CHttpCommunicationMgr() override;

    int Run(void* parameter) override;

    // 0, or -2 when the thread cannot be created. While running: 0 and
    // nothing changes, the settings included.
    virtual int Start(_HTTP_SETTING_INFO* settings);
    // -1 when not running. Otherwise asks the thread to end after the request
    // it may be in (which finishes or times out), waits about 2 s, then
    // joins; queued items stay queued.
    virtual int Stop();
    virtual bool IsRunThread();
    virtual void SetRunThread(bool running);
    virtual bool IsKillThread();
    virtual void SetKillThread(bool kill);

    // Copies the item and its data to the end of the queue; false when the
    // copy cannot be made (or the length is negative).
    bool AddSendData(_HTTP_SEND_DATA_INFO* item);

    // Server host, trust and time-outs; read by the thread for each request.
    void SetUploadSettings(const HttpUploadSettings& settings);
    // The base address ("https://<host>/" + "stg/" or "v1/"); empty without a host.
    std::wstring ConnectFwUpdateServerURI();

    static constexpr int kWaitTimeMs = 10;
    static constexpr int kStopPollRounds = 20;
    static constexpr unsigned int kStopPollIntervalMs = 100;

private:
    struct Item {
        int32_t kind, subKind, flag;
        bool hasData;
        std::vector<unsigned char> data;
    };

    std::unique_ptr<Item> GetSendData();
    void ClearSendDataList();
    void ResetSendSignal();
    bool PostStatusLog(unsigned char* body, int length);
    bool PostEventLog(unsigned char* body, int length);
    bool PostConfigLog(unsigned char* body, int length);
    bool PostLog(const wchar_t* path, unsigned char* body, int length);
    bool Post(wchar_t* address, unsigned char* body, int length);
    void PostAnalytics(const Item& item);
    void Upload(const Item& item);

    std::atomic<bool> m_bRunThread{false};  // written under the upload-queue mutex
    std::atomic<bool> m_bKillThread{false}; // written under the upload-queue mutex
    std::unique_ptr<CWaitObjectMac> m_pWaitObject; // made by the first Start
    int m_nWaitTime = kWaitTimeMs;
    CHttpCommunicationMac m_session; // used by the upload thread only (but MarkClosed)
    _HTTP_SETTING_INFO m_settings{}; // written by Start before the thread runs
    std::deque<std::unique_ptr<Item>> m_queue; // under the upload-queue mutex
    HttpUploadSettings m_uploadSettings;        // under the upload-queue mutex
};
