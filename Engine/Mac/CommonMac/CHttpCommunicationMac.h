#pragma once
// The HTTPS session of the log uploader, over libcurl. Only HTTPS is spoken,
// certificates and host names are verified, and no user agent is sent. A
// proxy is used only when the environment names an HTTPS proxy with both a
// host and a port.
//
// The session belongs to the thread that opens it: that thread posts and
// closes it. Another thread may only MarkClosed it, which lets a running
// request finish and refuses new sessions until AllowSessions.
#include <atomic>
#include <optional>
#include <string>

#include "Engine/common/HttpUploadSettings.h"
#include "Engine/common/IHttpCommunication.h"
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CHttpCommunicationMac : public IHttpCommunication {
public:
    CHttpCommunicationMac();
    ~CHttpCommunicationMac();
    CHttpCommunicationMac(const CHttpCommunicationMac&) = delete;
    CHttpCommunicationMac& operator=(const CHttpCommunicationMac&) = delete;

    // The arguments are not applied.
    bool OpenSession(wchar_t* userAgent, wchar_t* setting1, wchar_t* setting2, wchar_t* setting3) override;
    void CloseSession() override;
    // Text bodies are not sent: false.
    bool PostRequest(wchar_t* address, wchar_t* body) override;
    // True when a response came back, whatever its status (a non-2xx status
    // is logged as a failure); false when no response completed.
    bool PostRequest(wchar_t* address, unsigned char* body, int length) override;
    void DisConnect() override {}

    // Settings for the next sessions; on the owning thread.
    void Configure(const HttpUploadSettings& settings);
    void MarkClosed();
    void AllowSessions();
    // Status code of the last completed response, 0 when none.
    long LastResponseCode() const { return m_lastResponseCode.load(); }

    // "http://host:port" of an HTTPS proxy setting ("[scheme://][user@]host:port[/]"),
    // or nothing unless it has both a host and a port. Credentials are dropped.
    static std::optional<std::string> ProxyFromSetting(const char* setting);
    // The HTTPS proxy of the environment (https_proxy, then HTTPS_PROXY).
    static std::optional<std::string> ProxyFromEnvironment();

private:
    void* m_pHandle = nullptr; // CURL*, owned by the thread that opened it
    HttpUploadSettings m_settings;
    std::atomic<bool> m_bClosed{false};
    std::atomic<long> m_lastResponseCode{0};
};
