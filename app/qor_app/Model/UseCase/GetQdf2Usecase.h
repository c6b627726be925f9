#pragma once
// Polls the connected projector's web interface once a second for drawing
// data, downloads each file, has it deleted on the projector, saves it and
// adds it to the presentation; the presentation is written when polling ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Model/Gateway/Qdf2Receiver.h"
#include "app/qor_app/Model/UseCase/ConvertQdf2UseCase.h"
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The eleven callbacks of a polling run; any may be empty.
struct LUMORA_EXPORT GetQdf2Callbacks {
    std::function<void()> onPolling;
    std::function<void()> onReceiving;
    std::function<void()> onSaving;
    std::function<void()> onSaved;
    std::function<void(SaveFileErrorCode)> onSaveFailed;
    std::function<void()> onStorageFull;
    std::function<void()> onConverting;
    std::function<void()> onConverted;
    std::function<void()> onConvertFailed;
    std::function<void()> onPollingEnd;
    std::function<void()> onPollingStop;
};

class LUMORA_EXPORT GetQdf2UseCaseIF {
public:
    virtual ~GetQdf2UseCaseIF();
    virtual Task<void> init(std::string ipAddr) = 0;
    virtual void registerCallbacks(GetQdf2Callbacks callbacks) = 0;
    virtual Task<void> startPolling() = 0;
    virtual void endPolling() = 0;
    // endPolling without waiting for the web request in flight (at exit):
    // the request is cancelled, the loop leaves at once, and the drawings
    // already received are still written as a presentation.
    virtual void cancelPolling() = 0;
    virtual Task<void> waitUntilEnd(bool isTimedOut) = 0;
    virtual Task<bool> setFolderPath(std::string tag) = 0;
};

struct LUMORA_EXPORT GetQdf2Timing {
    std::chrono::milliseconds cycleInterval = std::chrono::seconds(1);
    // How long init waits for the previous run's loop to leave: one cycle's
    // three 5-second requests, the save and the pause, with room to spare.
    std::chrono::milliseconds previousLoopBound = std::chrono::seconds(30);
};

class LUMORA_EXPORT GetQdf2Usecase final : public GetQdf2UseCaseIF {
public:
    GetQdf2Usecase(std::shared_ptr<Qdf2ReceiverIF> qdf2Receiver, std::shared_ptr<SaveQdf2UsecaseIF> saveQdf2Usecase,
                   std::shared_ptr<ConvertQdf2UsecasaeIF> convertQdf2Usecase, Logger logger,
                   GetQdf2Timing timing = {});
    Task<void> init(std::string ipAddr) override;
    void registerCallbacks(GetQdf2Callbacks callbacks) override;
    Task<void> startPolling() override;
    void endPolling() override;
    void cancelPolling() override;
    Task<void> waitUntilEnd(bool isTimedOut) override;
    Task<bool> setFolderPath(std::string tag) override;

    // The flags, for tests (unset before the first init).
    std::optional<bool> isPolling() const { return _isPolling; }
    std::optional<bool> isEnd() const { return _isEnd; }
    std::optional<bool> isStop() const { return _isStop; }
    std::optional<bool> isTerminated() const { return _isTerminated; }
    uint64_t generation() const { return m_generation; }

    // True when the tag could put the day folder outside the base folder.
    static bool isUnsafeTag(const std::string& tag);

private:
    Task<void> runCycle();
    Task<void> pauseBetweenCycles();
    Task<void> handleFile(std::vector<uint8_t> data);
    Task<void> _outputPptx();
    Task<void> outputThenEnd();
    void call(const std::function<void()>& callback) const;

    Logger _logger;
    std::shared_ptr<Qdf2ReceiverIF> _qdf2Receiver;
    std::shared_ptr<SaveQdf2UsecaseIF> _saveQdf2Usecase;
    std::shared_ptr<ConvertQdf2UsecasaeIF> _convertQdf2Usecase;
    GetQdf2Timing m_timing;
    std::string _ipAddr;
    std::string _tag;
    std::optional<bool> _isPolling, _isEnd, _isStop, _isTerminated;
    GetQdf2Callbacks m_callbacks;
    uint64_t m_generation = 0;
    // Completed when the running loop has left (empty when none runs).
    std::optional<Completion<bool>> m_loopExit;
    // Completed to end the running loop's pause early (empty outside it).
    std::optional<Completion<bool>> m_pause;
    // A projector without a web interface fails every check.
    FailureRunLog m_checkFailures;
};

struct LUMORA_EXPORT GetQdf2UsecaseFactory {
    // Builds its own HTTPS client and receiver.
    static std::shared_ptr<GetQdf2UseCaseIF> makeUsecase(std::shared_ptr<SaveQdf2UsecaseIF> saveQdf2Usecase,
                                                         std::shared_ptr<ConvertQdf2UsecasaeIF> convertQdf2Usecase,
                                                         Logger logger, WebApiClientSettings settings = {});
};

} // namespace lumora::app
