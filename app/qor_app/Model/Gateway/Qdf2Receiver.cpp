/*
 * Talks to the projector's web interface through a shared WebApiClientIf. init stores the address,
 * and each request builds its URL from that address and the client's port. The three coroutines
 * turn HTTP answers and exceptions into small result types whose toString texts name their case.
 * checkQdf2 returns its failure reasons rather than logging them, while requestQdf2 and
 * notifyReceivedEnd log their own failures. The check and the download report cancellation as a
 * separate case.
 */
#include "app/qor_app/Model/Gateway/Qdf2Receiver.h"

namespace lumora::app {

Qdf2ReceiverIF::~Qdf2ReceiverIF() = default;

std::string CheckQdf2Response::toString() const
{
    switch (kind) {
    case Case::fileExist: return "CheckQdf2Response.fileExist()";
    case Case::fileNotFound: return "CheckQdf2Response.fileNotFound()";
    case Case::cancelled: return "CheckQdf2Response.cancelled()";
    // Falls out of the switch into the shared return below, which also covers any kind value
    // outside the enumerators.
    case Case::checkFailed: break;
    }
    return "CheckQdf2Response.checkFailed()";
}

std::string FileReceivePjResponse::toString() const
{
    // Cancellation is tested first, since a cancelled response also has succeededCase false.
    if (cancelledCase)
        return "FileReceivePjResponse.cancelled()";
    if (!succeededCase)
        return "FileReceivePjResponse.failed()";
    // Example: data {1, 255} gives "FileReceivePjResponse.succeeded(data: [1, 255])".
    std::string text = "FileReceivePjResponse.succeeded(data: [";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            text += ", ";
        text += std::to_string(data[i]);
    }
    return text + "])";
}

std::string FileReceiveResult::toString() const
{
    return succeededCase ? "FileReceiveResult.succeeded()" : "FileReceiveResult.failed()";
}

Qdf2Receiver::Qdf2Receiver(std::shared_ptr<WebApiClientIf> webApiClient, Logger logger)
    : m_logger(std::move(logger)), m_webApiClient(std::move(webApiClient))
{
}

void Qdf2Receiver::init(std::string ipAddr)
{
    // The client is initialised before the address is stored, and it is also the client that
    // cancelRequests and dispose reach.
    m_webApiClient->init();
    m_ipAddr = std::move(ipAddr);
}

void Qdf2Receiver::cancelRequests()
{
    m_webApiClient->cancelRequests();
}

void Qdf2Receiver::dispose()
{
    m_webApiClient->dispose();
}

std::string Qdf2Receiver::url(const char* path) const
{
    // Every request URL is built again from the current address and the client's port, so a later
    // init changes all of them.
    return BuildProjectorUrl(m_ipAddr, m_webApiClient->port(), path);
}

std::optional<std::string> Qdf2Receiver::loggedUrl(const char* path) const
{
    try {
        return url(path);
    } catch (const WebApiException& error) {
        m_logger.e(std::string("Refused projector address: ") + error.what());
        return std::nullopt;
    }
}

// The check runs once a second for as long as the connection lasts: its
// failures are not logged here but returned, and the polling loop logs them.
Task<CheckQdf2Response> Qdf2Receiver::checkQdf2()
{
    std::string target;
    std::string reason;
    bool cancelled = false;
    try {
        // A refused address makes reason non-empty, since the text always has a prefix; no request
        // is sent.
        target = url(kCheckPath);
    } catch (const WebApiException& error) {
        reason = std::string("Refused projector address: ") + error.what();
    }
    if (!reason.empty())
        co_return CheckQdf2Response::checkFailed(std::move(reason));
    try {
        HttpResponse response = co_await m_webApiClient->requestNoHeader(target, kTimeoutSeconds);
        if (response.statusCode != 200)
            co_return CheckQdf2Response::checkFailed("Check Failed, Status Code: " +
                                                     std::to_string(response.statusCode));
        // Only the exact bodies "01" and "00" are understood. Any other body, even with status
        // 200, is a failure.
        if (response.body == "01")
            co_return CheckQdf2Response::fileExist();
        if (response.body == "00")
            co_return CheckQdf2Response::fileNotFound();
        // The body comes from the peer: only its size is told.
        co_return CheckQdf2Response::checkFailed("Unexpected check answer of " + std::to_string(response.body.size()) +
                                                 " bytes");
    } catch (const WebApiCancelledException&) {
        // Handlers only record the outcome; the result is built after the try block, from the
        // cancelled flag or the reason.
        cancelled = true;
    } catch (const WebApiTimeoutException& error) {
        reason = std::string("Check timed out: ") + error.what();
    } catch (const std::exception& error) {
        reason = std::string("HTTP Other Error {") + error.what() + "}";
    }
    if (cancelled)
        co_return CheckQdf2Response::cancelled();
    co_return CheckQdf2Response::checkFailed(std::move(reason));
}

Task<FileReceivePjResponse> Qdf2Receiver::requestQdf2()
{
    auto target = loggedUrl(kDownloadPath);
    if (!target)
        co_return FileReceivePjResponse::failed();
    bool cancelled = false;
    try {
        // Built before the wait: GCC cannot keep an initializer list across it.
        std::map<std::string, std::string> headers;
        // The Referer header is set to the download URL itself.
        headers["Referer"] = *target;
        HttpResponse response = co_await m_webApiClient->request(*target, std::move(headers), kTimeoutSeconds);
        if (response.statusCode != 200) {
            m_logger.e("Receive Failed, Status Code: " + std::to_string(response.statusCode));
            co_return FileReceivePjResponse::failed();
        }
        // A 200 answer with an empty body is a failure, returned without a log line.
        if (response.bodyBytes.empty())
            co_return FileReceivePjResponse::failed();
        m_logger.d("Received drawing data: " + std::to_string(response.bodyBytes.size()) + " bytes");
        co_return FileReceivePjResponse::succeeded(std::move(response.bodyBytes));
    } catch (const WebApiCancelledException&) {
        cancelled = true;
    } catch (const WebApiTimeoutException& error) {
        m_logger.e(std::string("Receive timed out: ") + error.what());
    } catch (const std::exception& error) {
        m_logger.e(std::string("Receive Failed: ") + error.what());
    }
    if (cancelled) {
        m_logger.i("Receive cancelled: the drawing data stays on the projector");
        co_return FileReceivePjResponse::cancelled();
    }
    co_return FileReceivePjResponse::failed();
}

Task<FileReceiveResult> Qdf2Receiver::notifyReceivedEnd()
{
    auto target = loggedUrl(kDeletePath);
    if (!target)
        co_return FileReceiveResult::failed();
    try {
        HttpResponse response = co_await m_webApiClient->requestNoHeader(*target, kTimeoutSeconds);
        if (response.statusCode != 200) {
            m_logger.e("Notify Failed, Status Code: " + std::to_string(response.statusCode));
            co_return FileReceiveResult::failed();
        }
        co_return FileReceiveResult::succeeded();
    } catch (const std::exception& error) {
        m_logger.d(std::string("Notify failed: ") + error.what());
    }
    co_return FileReceiveResult::failed();
}

} // namespace lumora::app
