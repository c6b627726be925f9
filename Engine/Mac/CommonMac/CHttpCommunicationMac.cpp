/*
 * Posts a body to an HTTPS address with libcurl, using one easy handle per session. The proxy
 * comes from the https_proxy environment variables, and the timeouts and CA file from Configure.
 * OpenSession makes the handle and PostRequest needs it. MarkClosed stops new sessions until
 * AllowSessions, without closing one already open. Each post sets every option afresh on the
 * handle, discards the response body and keeps the status code in m_lastResponseCode.
 */
#include "Engine/Mac/CommonMac/CHttpCommunicationMac.h"
#include "Engine/common/LogSite.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "Engine/common/CLogManager.h"
#include "Engine/common/ChannelLog.h"
#include "Platform/StringObject/StringObject.h"

namespace {

constexpr wchar_t kPostRequest[] = L"CHttpCommunicationMac::PostRequest()";
constexpr long kMinimumTransferSpeed = 1; // bytes per second that still count as moving

void InitializeCurlOnce()
{
    // curl_global_init runs once per process, on the first construction, before any handle is
    // made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// UTF-8 of a wide text; nothing when a character is not valid Unicode.
std::optional<std::string> Utf8Of(const wchar_t* text)
{
    std::string utf8;
    // Each wide character is taken as one code point; a null text gives an empty URL string.
    for (; text && *text; ++text) {
        char32_t codePoint = static_cast<char32_t>(*text);
        if (!lumora::platform::IsValidCodePoint(codePoint))
            return std::nullopt;
        char bytes[4];
        utf8.append(bytes, lumora::platform::Utf8Encode(codePoint, bytes));
    }
    return utf8;
}

// Reports every byte as taken, since returning fewer would make libcurl end the transfer with an
// error.
size_t DiscardResponse(char*, size_t size, size_t count, void*) { return size * count; }

bool IsHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

} // namespace

CHttpCommunicationMac::CHttpCommunicationMac() { InitializeCurlOnce(); }

CHttpCommunicationMac::~CHttpCommunicationMac() { CloseSession(); }

bool CHttpCommunicationMac::OpenSession(wchar_t*, wchar_t*, wchar_t*, wchar_t*)
{
    // Any earlier handle is dropped first, so a refused open leaves no session.
    CloseSession();
    if (m_bClosed.load())
        return false;
    m_pHandle = curl_easy_init();
    return m_pHandle != nullptr;
}

void CHttpCommunicationMac::CloseSession()
{
    if (m_pHandle) {
        curl_easy_cleanup(static_cast<CURL*>(m_pHandle));
        m_pHandle = nullptr;
    }
}

bool CHttpCommunicationMac::PostRequest(wchar_t*, wchar_t*) { return false; }

bool CHttpCommunicationMac::PostRequest(wchar_t* address, unsigned char* body, int length)
{
    CURL* curl = static_cast<CURL*>(m_pHandle);
    std::optional<std::string> url = Utf8Of(address);
    // A missing session, an address that is not valid Unicode or a negative length fails before
    // any option is set.
    if (!curl || !url || length < 0)
        return false;
    static const char kEmptyBody[] = "";
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, kUploadContentType);
    headers = curl_slist_append(headers, kUploadContentEncoding);
    headers = curl_slist_append(headers, "Expect:"); // the body goes at once, without asking first
    std::optional<std::string> proxy = ProxyFromEnvironment();

    curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
    // Only https is allowed and redirects are not followed; the server's certificate and host name
    // are checked.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_settings.caFile.c_str());
    // An empty proxy also keeps libcurl from reading other proxy variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    // With signals off, timeouts do not rely on SIGALRM, which matters when posting off the main
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectTimeoutMs);
    // The transfer is abandoned when it moves under 1 byte per second for idleTimeoutSeconds in a
    // row.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kMinimumTransferSpeed);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_settings.idleTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // A null body or a length of 0 posts an empty body of size 0, so libcurl neither reads past
    // the given bytes nor measures them with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body && length > 0 ? reinterpret_cast<char*>(body) : kEmptyBody);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? length : 0));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardResponse);

    CURLcode result = curl_easy_perform(curl);
    // The header list is detached from the handle before it is freed, since the handle keeps the
    // pointer for later posts.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (result != CURLE_OK) {
        ControllerLog(L"%ls. %ld. request failed: %s", LOG_AT(kPostRequest), curl_easy_strerror(result));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Only a completed transfer updates the stored code. True then means the request went through,
    // even with a status outside 200 to 299, which is only logged.
    m_lastResponseCode.store(status);
    if (status < 200 || status > 299)
        ControllerLog(L"%ls. %ld. upload failed: the server answered %ld", LOG_AT(kPostRequest), status);
    return true;
}

void CHttpCommunicationMac::Configure(const HttpUploadSettings& settings) { m_settings = settings; }

void CHttpCommunicationMac::MarkClosed() { m_bClosed.store(true); }

void CHttpCommunicationMac::AllowSessions() { m_bClosed.store(false); }

std::optional<std::string> CHttpCommunicationMac::ProxyFromSetting(const char* setting)
{
    if (!setting)
        return std::nullopt;
    std::string text(setting);
    if (size_t scheme = text.find("://"); scheme != std::string::npos)
        text.erase(0, scheme + 3);
    if (size_t path = text.find_first_of("/?#"); path != std::string::npos)
        text.erase(path);
    if (size_t credentials = text.rfind('@'); credentials != std::string::npos)
        text.erase(0, credentials + 1);

    std::string host, port;
    // A bracketed IPv6 host must be followed by a colon and a port, and may hold only hex digits,
    // colons and dots; "[]" is refused.
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(0, close + 1);
        port = text.substr(close + 2);
        for (size_t i = 1; i < close; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.')
                return std::nullopt;
        if (close == 1)
            return std::nullopt;
    } else {
        // The last colon splits host from port; a host without a port is refused rather than given
        // a default.
        size_t colon = text.rfind(':');
        if (colon == std::string::npos)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.empty())
            return std::nullopt;
        for (char c : host)
            if (!IsHostCharacter(c))
                return std::nullopt;
    }
    if (port.empty() || port.size() > 5)
        return std::nullopt;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    // At most five digits are allowed, so strtol cannot overflow; leading zeros are dropped, so
    // "08080" becomes 8080.
    long number = std::strtol(port.c_str(), nullptr, 10);
    if (number < 1 || number > 65535)
        return std::nullopt;
    return "http://" + host + ":" + std::to_string(number);
}

std::optional<std::string> CHttpCommunicationMac::ProxyFromEnvironment()
{
    // The first variable that is set and not empty decides, so an invalid lower-case value gives
    // no proxy even when HTTPS_PROXY is valid.
    for (const char* name : {"https_proxy", "HTTPS_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return ProxyFromSetting(value);
    }
    return std::nullopt;
}
