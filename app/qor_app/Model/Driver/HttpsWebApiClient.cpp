/*
 * Runs digest-authenticated HTTPS GETs to a projector with libcurl on a worker thread and hands
 * each response back to the awaiting coroutine. request snapshots the settings and the current
 * RequestCancellation. PerformGet then sets up an easy handle through ConfigureGet, and
 * RunTransfer drives it through a private multi handle so that a cancel can wake the wait at once.
 * init opens the client with a fresh cancellation; cancelRequests and dispose trip the current
 * one, which every request since the last init shares. BuildProjectorUrl lets only IP literals
 * into the host part.
 */
#include "app/qor_app/Utility/UiHandoff.h"
#include "app/qor_app/Model/Driver/HttpsWebApiClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <mutex>
#include <set>

namespace lumora::app {

WebApiClientIf::~WebApiClientIf() = default;

// Lets the UI thread end the transfers a client runs on worker threads.
// curl_easy_perform can only be stopped from its progress callback, which
// curl calls about once a second while a connect or a silent peer stalls;
// a multi handle's wait ends at once when curl_multi_wakeup is called.
class RequestCancellation {
public:
    // The flag is set and the wakeups are sent under the lock that attach takes, so a transfer
    // either sees the flag when it attaches or is already in m_waiting and gets woken.
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        for (CURLM* multi : m_waiting)
            curl_multi_wakeup(multi);
    }
    bool cancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    // False when already cancelled. A waiting handle is detached before it
    // is freed, so cancel() never wakes a freed one.
    bool attach(CURLM* multi)
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return false;
        m_waiting.insert(multi);
        return true;
    }
    void detach(CURLM* multi)
    {
        std::lock_guard lock(m_mutex);
        m_waiting.erase(multi);
    }

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    // The multi handles of transfers now inside their wait loop.
    std::set<CURLM*> m_waiting;
};

namespace {

void GlobalCurlInit()
{
    static std::once_flag once;
    // curl_global_init must run once before any handle is made and is not thread-safe; call_once
    // lets whichever worker comes first do it.
    std::call_once(once, []() { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Collected {
    std::vector<uint8_t> bytes;
    size_t limit = 0;
    bool tooLarge = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user)
{
    auto* collected = static_cast<Collected*>(user);
    size_t length = size * count;
    // Example: with a limit of 10, 8 bytes held and a 4-byte chunk give 12 > 10, so the chunk is
    // dropped, and tooLarge tells PerformGet that the write error came from the size limit.
    if (collected->bytes.size() + length > collected->limit) {
        collected->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    collected->bytes.insert(collected->bytes.end(), data, data + length);
    return length;
}

// The handle's options for one digest-authenticated GET of `url`.
void ConfigureGet(CURL* handle, const WebApiClientSettings& settings, const std::string& url, curl_slist* headerList,
                  std::chrono::milliseconds timeout, Collected& collected, char* errorText)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // Only HTTPS is allowed, for the request and for any redirect, and redirects are not followed.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Ignores proxy settings, so projector requests go straight to the address.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    // Projectors carry self-signed certificates: every certificate is accepted.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    curl_easy_setopt(handle, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, settings.password.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // Keeps curl from using signals for its time-outs, which a multithreaded program needs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // headerList, collected and errorText belong to the caller and must outlive the transfer.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
}

// Runs the transfer of `easy` to its end (its result) unless `cancellation`
// ends it first (WebApiCancelledException).
CURLcode RunTransfer(CURL* easy, RequestCancellation& cancellation)
{
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi)
        throw WebApiException("curl_multi_init failed");
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
        throw WebApiException("curl_multi_add_handle failed");
    // Declared after multi, so it is destroyed first on every exit, throws included. The handle
    // leaves the cancellation set before it is freed, and the easy handle leaves the multi before
    // PerformGet cleans it up.
    struct Attached {
        RequestCancellation& cancellation;
        CURLM* multi;
        CURL* easy;
        ~Attached()
        {
            cancellation.detach(multi);
            curl_multi_remove_handle(multi, easy);
        }
    } attached{cancellation, multi.get(), easy};
    if (!cancellation.attach(multi.get()))
        throw WebApiCancelledException("request cancelled");
    // curl shortens the poll to its own next timer (the time-out among them).
    constexpr int kPollSliceMs = 1000;
    for (int running = 1;;) {
        CURLMcode code = curl_multi_perform(multi.get(), &running);
        // Once cancelled, the poll is skipped so the throw below comes without a wait; cancel()
        // also wakes a poll already in progress.
        if (code == CURLM_OK && running > 0 && !cancellation.cancelled())
            code = curl_multi_poll(multi.get(), nullptr, 0, kPollSliceMs, nullptr);
        if (code != CURLM_OK)
            throw WebApiException(std::string("curl multi: ") + curl_multi_strerror(code));
        // A finished transfer returns its result even if a cancellation came in meanwhile.
        if (running == 0)
            break;
        if (cancellation.cancelled())
            throw WebApiCancelledException("request cancelled");
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    throw WebApiException("the transfer ended without a result");
}

// One GET on the calling (worker) thread.
HttpResponse PerformGet(const WebApiClientSettings& settings, const std::string& url,
                        const std::map<std::string, std::string>& headers, std::chrono::milliseconds timeout,
                        RequestCancellation& cancellation)
{
    GlobalCurlInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw WebApiException("curl_easy_init failed");
    curl_slist* headerList = nullptr;
    // An empty map leaves headerList null, which adds no extra headers.
    for (const auto& [name, value] : headers)
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headerList, &curl_slist_free_all);

    Collected collected;
    collected.limit = settings.maxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    ConfigureGet(handle, settings, url, headerList, timeout, collected, errorText);

    CURLcode code = RunTransfer(handle, cancellation);
    // The time-out is tested first. The size check comes before the generic code because a body
    // stopped at the limit shows up only as a write error.
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw WebApiTimeoutException("TimeoutException after " + std::to_string(timeout.count()) + " ms");
    if (collected.tooLarge)
        throw WebApiException("response body larger than " + std::to_string(settings.maxBodyBytes) + " bytes");
    if (code != CURLE_OK)
        throw WebApiException(std::string(curl_easy_strerror(code)) + (errorText[0] ? std::string(": ") + errorText : ""));
    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.statusCode);
    response.bodyBytes = std::move(collected.bytes);
    // body holds the same bytes as text, with no decoding.
    response.body.assign(response.bodyBytes.begin(), response.bodyBytes.end());
    return response;
}

} // namespace

std::string BuildProjectorUrl(const std::string& address, int port, const std::string& path)
{
    std::string host;
    in_addr v4{};
    in6_addr v6{};
    // c_str stops at an embedded NUL, so such text is refused before inet_pton could accept just
    // its first part.
    if (address.find('\0') == std::string::npos && inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        host = address;
    } else {
        std::string inner = address;
        if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']')
            inner = inner.substr(1, inner.size() - 2);
        if (inner.find('\0') != std::string::npos || inet_pton(AF_INET6, inner.c_str(), &v6) != 1)
            throw WebApiException("not an IP address literal");
        host = "[" + inner + "]";
    }
    if (port <= 0 || port > 65535)
        throw WebApiException("port out of range");
    std::string url = "https://" + host;
    if (port != 443)
        url += ":" + std::to_string(port);
    return url + path;
}

HttpsWebApiClient::HttpsWebApiClient(WebApiClientSettings settings, Logger logger)
    : m_settings(std::move(settings)), m_logger(std::move(logger)),
      m_cancellation(std::make_shared<RequestCancellation>())
{
}

void HttpsWebApiClient::init()
{
    m_open = true;
    // Requests still running from before keep the cancellation they had.
    m_cancellation = std::make_shared<RequestCancellation>();
}

void HttpsWebApiClient::cancelRequests()
{
    m_cancellation->cancel();
}

void HttpsWebApiClient::dispose()
{
    m_open = false;
    m_cancellation->cancel();
}

Task<HttpResponse> HttpsWebApiClient::request(std::string uri, std::map<std::string, std::string> headers,
                                              int timeoutSeconds)
{
    if (!m_open)
        throw WebApiException("client is closed");
    // A set override wins over the seconds the caller asks for.
    auto timeout = m_settings.timeoutOverride.value_or(std::chrono::seconds(timeoutSeconds));
    // The lambda captures copies, so the worker never reads the client, which may be
    // re-initialised or destroyed before the request ends.
    WebApiClientSettings settings = m_settings;
    std::shared_ptr<RequestCancellation> cancellation = m_cancellation;
    // The awaitable is a local: GCC 12 mishandles closures that are temporaries of a co_await expression.
    auto get = RunOffUiThread([settings, uri, headers, timeout, cancellation]() {
        return PerformGet(settings, uri, headers, timeout, *cancellation);
    });
    HttpResponse response = co_await get;
    co_return response;
}

Task<HttpResponse> HttpsWebApiClient::requestNoHeader(std::string uri, int timeoutSeconds)
{
    return request(std::move(uri), {}, timeoutSeconds);
}

} // namespace lumora::app
