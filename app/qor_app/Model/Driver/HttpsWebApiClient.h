#pragma once
// The HTTPS client of the projector's web interface: one digest-authenticated
// GET at a time, run on a worker thread and resumed on the UI thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/AppException.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

struct HttpResponse {
    long statusCode = 0;
    std::string body;
    std::vector<uint8_t> bodyBytes;
};

// The request ran out of its time-out.
class LUMORA_EXPORT WebApiTimeoutException : public AppException {
public:
    using AppException::AppException;
};

// The request was cancelled (cancelRequests or dispose) before it ended.
class LUMORA_EXPORT WebApiCancelledException : public AppException {
public:
    using AppException::AppException;
};

// Any other failure of a request (connection, TLS, size limit, bad host).
class LUMORA_EXPORT WebApiException : public AppException {
public:
    using AppException::AppException;
};

// The client's settings. The credentials are the ones the projector's web
// interface expects of this application (ReadWebInterfaceAccount); they are
// never logged.
struct LUMORA_EXPORT WebApiClientSettings {
    std::string user;
    std::string password;
    int port = 443;
    // Replaces the time-out the caller asks for (tests use short ones).
    std::optional<std::chrono::milliseconds> timeoutOverride;
    size_t maxBodyBytes = 64u * 1024u * 1024u;
};

class LUMORA_EXPORT WebApiClientIf {
public:
    virtual ~WebApiClientIf();
    virtual void init() = 0;
    virtual Task<HttpResponse> request(std::string uri, std::map<std::string, std::string> headers,
                                       int timeoutSeconds) = 0;
    virtual Task<HttpResponse> requestNoHeader(std::string uri, int timeoutSeconds) = 0;
    // Ends the requests in flight, and every later one until the next init,
    // with WebApiCancelledException.
    virtual void cancelRequests() = 0;
    // Closes the client; requests in flight are cancelled.
    virtual void dispose() = 0;
    // The projector's HTTPS port (443 unless a setting says otherwise).
    virtual int port() const { return 443; }
};

class RequestCancellation;

class LUMORA_EXPORT HttpsWebApiClient final : public WebApiClientIf {
public:
    explicit HttpsWebApiClient(WebApiClientSettings settings = {}, Logger logger = Logger("HttpsWebApiClient"));
    void init() override;
    Task<HttpResponse> request(std::string uri, std::map<std::string, std::string> headers,
                               int timeoutSeconds) override;
    Task<HttpResponse> requestNoHeader(std::string uri, int timeoutSeconds) override;
    void cancelRequests() override;
    void dispose() override;
    int port() const override { return m_settings.port; }
    const WebApiClientSettings& settings() const { return m_settings; }

private:
    WebApiClientSettings m_settings;
    Logger m_logger;
    bool m_open = false;
    // Shared with the worker threads of the requests since the last init.
    std::shared_ptr<RequestCancellation> m_cancellation;
};

// "https://" + host (+ ":port" unless 443) + path, where the host must be an
// IPv4 literal or an IPv6 literal (bare or bracketed); anything else throws
// WebApiException, so no text can add a host, port, user or path.
LUMORA_EXPORT std::string BuildProjectorUrl(const std::string& address, int port, const std::string& path);

} // namespace lumora::app
