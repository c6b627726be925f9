#pragma once
// The projector's web interface as the drawing-data polling uses it: check
// for a waiting file, download it, ask the projector to delete it.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Driver/HttpsWebApiClient.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// Answer to the check request. A failed check carries why, for the polling
// loop's log: it decides how often a failure is worth a line. A cancelled
// check (cancelRequests) is no failure: polling is being ended.
struct LUMORA_EXPORT CheckQdf2Response {
    enum class Case { fileExist, fileNotFound, checkFailed, cancelled };
    Case kind;
    std::string reason;
    static CheckQdf2Response fileExist() { return {Case::fileExist, {}}; }
    static CheckQdf2Response fileNotFound() { return {Case::fileNotFound, {}}; }
    static CheckQdf2Response checkFailed(std::string reason = {}) { return {Case::checkFailed, std::move(reason)}; }
    static CheckQdf2Response cancelled() { return {Case::cancelled, {}}; }
    std::string toString() const;
    friend bool operator==(const CheckQdf2Response&, const CheckQdf2Response&) = default;
};

// Outcome of the download; `data` holds the file's bytes on success. A
// cancelled download left the file on the projector.
struct LUMORA_EXPORT FileReceivePjResponse {
    bool succeededCase = false;
    std::vector<uint8_t> data;
    bool cancelledCase = false;
    static FileReceivePjResponse succeeded(std::vector<uint8_t> data) { return {true, std::move(data)}; }
    static FileReceivePjResponse failed() { return {false, {}}; }
    static FileReceivePjResponse cancelled() { return {false, {}, true}; }
    bool isSucceeded() const { return succeededCase; }
    bool isCancelled() const { return cancelledCase; }
    std::string toString() const;
    friend bool operator==(const FileReceivePjResponse&, const FileReceivePjResponse&) = default;
};

// Outcome of the delete request.
struct LUMORA_EXPORT FileReceiveResult {
    bool succeededCase = false;
    static FileReceiveResult succeeded() { return {true}; }
    static FileReceiveResult failed() { return {false}; }
    bool isSucceeded() const { return succeededCase; }
    std::string toString() const;
    friend bool operator==(const FileReceiveResult&, const FileReceiveResult&) = default;
};

class LUMORA_EXPORT Qdf2ReceiverIF {
public:
    virtual ~Qdf2ReceiverIF();
    virtual void init(std::string ipAddr) = 0;
    virtual Task<CheckQdf2Response> checkQdf2() = 0;
    virtual Task<FileReceivePjResponse> requestQdf2() = 0;
    virtual Task<FileReceiveResult> notifyReceivedEnd() = 0;
    // Ends the request in flight, and every later one until the next init,
    // as cancelled.
    virtual void cancelRequests() = 0;
    virtual void dispose() = 0;
};

class LUMORA_EXPORT Qdf2Receiver final : public Qdf2ReceiverIF {
public:
    static constexpr const char* kScheme = "https://";
    static constexpr const char* kCheckPath = "/api/app/internal?cmd=CHECKQDF";
    static constexpr const char* kDownloadPath = "/api/app/internal/tqls?internal.qdf2";
    static constexpr const char* kDeletePath = "/api/app/internal?cmd=DELETEQDF";
    static constexpr int kTimeoutSeconds = 5;

    Qdf2Receiver(std::shared_ptr<WebApiClientIf> webApiClient, Logger logger = Logger("Qdf2Receiver"));
    void init(std::string ipAddr) override;
    Task<CheckQdf2Response> checkQdf2() override;
    Task<FileReceivePjResponse> requestQdf2() override;
    Task<FileReceiveResult> notifyReceivedEnd() override;
    void cancelRequests() override;
    void dispose() override;

private:
    // The request URL; throws WebApiException when the address is no IP literal.
    std::string url(const char* path) const;
    // The request URL, or nothing (logged) when the address is no IP literal.
    std::optional<std::string> loggedUrl(const char* path) const;

    Logger m_logger;
    std::string m_ipAddr;
    std::shared_ptr<WebApiClientIf> m_webApiClient;
};

} // namespace lumora::app
