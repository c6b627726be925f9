/*
 * Runs one polling session against a projector. init waits for any earlier loop to leave, points
 * the save and convert use cases at the folder for the current tag, and resets the run flags.
 * startPolling then repeats cycles of check, download, save and add-slide until endPolling,
 * cancelPolling or a newer init stops it. The loop and the end methods share four optional flags
 * and a generation counter. endPolling writes the presentation itself only when no loop is
 * running; otherwise the loop writes it after leaving. waitUntilEnd wraps onPollingEnd to learn
 * when that has happened.
 */
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"

#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

GetQdf2UseCaseIF::~GetQdf2UseCaseIF() = default;

// Only stores its collaborators; no request is made until init and startPolling.
GetQdf2Usecase::GetQdf2Usecase(std::shared_ptr<Qdf2ReceiverIF> qdf2Receiver,
                               std::shared_ptr<SaveQdf2UsecaseIF> saveQdf2Usecase,
                               std::shared_ptr<ConvertQdf2UsecasaeIF> convertQdf2Usecase, Logger logger,
                               GetQdf2Timing timing)
    : _logger(std::move(logger)), _qdf2Receiver(std::move(qdf2Receiver)), _saveQdf2Usecase(std::move(saveQdf2Usecase)),
      _convertQdf2Usecase(std::move(convertQdf2Usecase)), m_timing(timing),
      m_checkFailures(_logger, "Checking for drawing data")
{
}

// setFolderPath refuses any tag holding either character, e.g. "a/b"; an empty tag holds neither
// and passes.
bool GetQdf2Usecase::isUnsafeTag(const std::string& tag)
{
    return tag.find('/') != std::string::npos || tag.find('\0') != std::string::npos;
}

void GetQdf2Usecase::call(const std::function<void()>& callback) const
{
    // Every callback member may be empty, so each call goes through this check.
    if (callback)
        callback();
}

Task<void> GetQdf2Usecase::init(std::string ipAddr)
{
    // A new run: the previous loop leaves at the top of its next cycle.
    ++m_generation;
    // m_loopExit is set only by startPolling, so nothing is waited for before the first run or
    // once the loop has already completed it.
    if (m_loopExit && !m_loopExit->isCompleted()) {
        Completion<bool> exit = *m_loopExit;
        // The copy is completed either by the loop leaving (true) or by this timer after
        // previousLoopBound, 30 s by default (false), whichever comes first.
        auto timer = AppTimerFactory().singleShot(m_timing.previousLoopBound, [exit]() mutable { exit.complete(false); });
        bool left = co_await exit;
        // Cancelled so a timer left over from a quick exit cannot fire later.
        timer->cancel();
        // A late loop is only logged; init goes on, and the old loop still leaves at its next
        // cycle because the generation has moved on.
        if (!left)
            _logger.e("The previous polling loop did not leave in time");
    }
    // Reuses the tag last stored by setFolderPath.
    co_await _saveQdf2Usecase->updateSaveFolderPath(_tag);
    co_await _convertQdf2Usecase->init(20);
    // Read after the update so the converter follows the folder the save use case just chose.
    std::string folder = _saveQdf2Usecase->saveFolderPath();
    co_await _convertQdf2Usecase->updateSaveFolderPath(folder);
    _ipAddr = std::move(ipAddr);
    m_checkFailures.reset();
    _isEnd = false;
    _isPolling = false;
    // _isStop and _isTerminated start true: no loop runs, so endPolling writes at once and
    // waitUntilEnd returns at once until startPolling clears them.
    _isStop = true;
    _isTerminated = true;
}

void GetQdf2Usecase::registerCallbacks(GetQdf2Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

Task<void> GetQdf2Usecase::startPolling()
{
    // A later init increments m_generation, which makes this loop leave and skip the end handling
    // below.
    const uint64_t generation = m_generation;
    Completion<bool> exit;
    // Kept so the next init can wait for this loop to leave.
    m_loopExit = exit;
    bool failed = false;
    try {
        // A throw here or in any cycle ends the loop through the catch clauses and sets failed.
        _qdf2Receiver->init(_ipAddr);
        _isPolling = true;
        _isEnd = false;
        _isStop = false;
        _isTerminated = false;
        while (_isPolling == true && generation == m_generation)
            co_await runCycle();
    } catch (const std::exception& error) {
        _logger.e(std::string("Polling loop failed: ") + error.what());
        failed = true;
    } catch (...) {
        _logger.e("Polling loop failed with an unknown error");
        failed = true;
    }
    try {
        // Runs after both normal and failed exits, and its own failure is only logged.
        _qdf2Receiver->dispose();
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to close the web client: ") + error.what());
    }
    const bool current = generation == m_generation;
    // After a failure no loop runs any more. Setting _isStop lets a later endPolling write the
    // presentation itself.
    if (current && failed) {
        // No loop runs any more: a later endPolling does the end handling.
        _isPolling = false;
        _isStop = true;
    }
    // _isEnd true means endPolling arrived while the loop ran; _isStop was false then, so the
    // writing was left to this point.
    if (current && _isEnd == true) {
        try {
            co_await _outputPptx();
        } catch (...) {
            _logger.e("Writing the presentation failed");
        }
        _isTerminated = true;
        // onPollingEnd also completes any waiter that waitUntilEnd installed.
        call(m_callbacks.onPollingEnd);
    } else {
        // Reached for a superseded generation, or for a failure with no end requested.
        call(m_callbacks.onPollingStop);
    }
    // Completed last, after the callbacks, so a waiting init sees the run fully finished.
    exit.complete(true);
}

Task<void> GetQdf2Usecase::runCycle()
{
    call(m_callbacks.onPolling);
    CheckQdf2Response check = co_await _qdf2Receiver->checkQdf2();
    // A cancelled check returns without pausing; cancelPolling has already cleared _isPolling, so
    // the loop leaves at once.
    if (check.kind == CheckQdf2Response::Case::cancelled)
        co_return;
    // Any outcome other than checkFailed, fileNotFound included, counts as a success and ends a
    // run of failures.
    if (check.kind == CheckQdf2Response::Case::checkFailed)
        m_checkFailures.failed(check.reason.empty() ? "no reason given" : check.reason);
    else
        m_checkFailures.succeeded();
    if (check.kind == CheckQdf2Response::Case::fileExist) {
        call(m_callbacks.onReceiving);
        FileReceivePjResponse received = co_await _qdf2Receiver->requestQdf2();
        // A cancelled download skips both the file handling and the pause.
        if (received.isCancelled())
            co_return;
        if (!received.isSucceeded())
            _logger.e("Failed to receive drawing data");
        else
            co_await handleFile(std::move(received.data));
    } else if (check.kind == CheckQdf2Response::Case::fileNotFound) {
        _logger.d("No drawing data waiting");
    }
    // Every cycle that was not cancelled ends with the pause.
    co_await pauseBetweenCycles();
}

// The pause is skipped when polling has ended, and cut short by cancelPolling.
Task<void> GetQdf2Usecase::pauseBetweenCycles()
{
    if (_isPolling != true)
        co_return;
    // Stored so cancelPolling can complete it early; otherwise the timer completes it after
    // cycleInterval, 1 s by default.
    Completion<bool> pause;
    m_pause = pause;
    auto timer = AppTimerFactory().singleShot(m_timing.cycleInterval, [pause]() mutable { pause.complete(true); });
    co_await pause;
    timer->cancel();
    // Cleared only once completed, so cancelPolling never completes a stale pause.
    if (m_pause && m_pause->isCompleted())
        m_pause.reset();
}

Task<void> GetQdf2Usecase::handleFile(std::vector<uint8_t> data)
{
    // The projector deletes its copy before this one is saved (by design).
    co_await _qdf2Receiver->notifyReceivedEnd();
    call(m_callbacks.onSaving);
    // storageFull is the only outcome kept apart from the error codes; every other save exception
    // maps to a code.
    enum class Outcome { saved, failed, storageFull } outcome = Outcome::saved;
    std::optional<SaveFileErrorCode> code;
    try {
        co_await _saveQdf2Usecase->saveQdf2File(data);
    } catch (const FolderCreationException&) {
        code = SaveFileErrorCode::createFolderError;
    } catch (const FileCreationException&) {
        code = SaveFileErrorCode::createFileError;
    } catch (const StorageFullException&) {
        outcome = Outcome::storageFull;
    } catch (const std::exception&) {
        code = SaveFileErrorCode::otherError;
    }
    // A failed save is reported with its code and is not added to the presentation. The callback
    // is called directly because it takes an argument.
    if (code) {
        if (m_callbacks.onSaveFailed)
            m_callbacks.onSaveFailed(*code);
        co_return;
    }
    // When storage is full, the slides collected so far are written now.
    if (outcome == Outcome::storageFull) {
        call(m_callbacks.onStorageFull);
        _logger.e("Storage is full");
        co_await _outputPptx();
        co_return;
    }
    call(m_callbacks.onSaved);
    // addSlide returns true when the slide limit is reached, which triggers an early write.
    bool limitReached = co_await _convertQdf2Usecase->addSlide(std::move(data));
    if (limitReached)
        co_await _outputPptx();
}

Task<void> GetQdf2Usecase::_outputPptx()
{
    // With no slides, no conversion callback fires at all.
    if (_convertQdf2Usecase->slideNum() == 0) {
        _logger.i("No drawing data to write as a presentation");
        co_return;
    }
    call(m_callbacks.onConverting);
    bool written = false;
    try {
        co_await _convertQdf2Usecase->outputPptx();
        written = true;
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to output pptx: ") + error.what());
    }
    // Exactly one of the two callbacks follows every conversion attempt.
    call(written ? m_callbacks.onConverted : m_callbacks.onConvertFailed);
}

void GetQdf2Usecase::endPolling()
{
    // Repeated calls are ignored; before the first init the flag is unset and does not equal true.
    if (_isEnd == true)
        return;
    _isEnd = true;
    _isPolling = false;
    // _isStop true means no loop will write the presentation (before start, after init or after a
    // failure), so it is written here. Otherwise the running loop writes it after it leaves.
    if (_isStop == true)
        FireAndForget(outputThenEnd(), _logger, "writing the presentation");
}

void GetQdf2Usecase::cancelPolling()
{
    // endPolling runs first so _isPolling is already false when the cancelled request or the
    // shortened pause resumes the loop.
    endPolling();
    _qdf2Receiver->cancelRequests();
    if (m_pause) {
        Completion<bool> pause = *m_pause;  // the resumed loop resets m_pause
        pause.complete(true);
    }
}

// The end is reported once the presentation is written, so that whoever waits
// for it (the exit sequence) does not leave a conversion half done.
Task<void> GetQdf2Usecase::outputThenEnd()
{
    co_await _outputPptx();
    _isTerminated = true;
    call(m_callbacks.onPollingEnd);
}

Task<void> GetQdf2Usecase::waitUntilEnd(bool isTimedOut)
{
    Completion<bool> done;
    // Each call chains the earlier callback, so callers and earlier waiters are still notified.
    auto previous = m_callbacks.onPollingEnd;
    Logger logger = _logger;
    m_callbacks.onPollingEnd = [previous, done, logger]() mutable {
        if (previous)
            previous();
        // done may already be completed by the timeout or terminated branch below, so the check
        // avoids completing it twice.
        try {
            if (!done.isCompleted())
                done.complete(true);
        } catch (const std::exception& error) {
            logger.d(std::string("waitUntilEnd: ") + error.what());
        }
    };
    // On timeout the call ends polling and returns without waiting for the presentation.
    if (isTimedOut) {
        endPolling();
        done.complete(true);
    }
    // Unset: this use case never started, so nothing is left to end.
    if (_isTerminated != false)
        done.complete(true);
    co_await done;
}

Task<bool> GetQdf2Usecase::setFolderPath(std::string tag)
{
    // A refused tag leaves _tag and both folders unchanged.
    if (isUnsafeTag(tag)) {
        _logger.e("Refused tag: it holds a path separator or a NUL");
        co_return false;
    }
    // Stored so the next init points both use cases at the same folder.
    _tag = tag;
    bool changed = co_await _saveQdf2Usecase->updateSaveFolderPath(tag);
    // The lambda takes the converter and the folder by value, so the detached task holds its own
    // copies.
    auto moveFolder = [](std::shared_ptr<ConvertQdf2UsecasaeIF> convert, std::string folder) -> Task<void> {
        co_await convert->updateSaveFolderPath(std::move(folder));
    };
    FireAndForget(moveFolder(_convertQdf2Usecase, _saveQdf2Usecase->saveFolderPath()), _logger,
                  "moving the presentation folder");
    // Returns the save use case's answer without waiting for the converter's folder move.
    co_return changed;
}

std::shared_ptr<GetQdf2UseCaseIF> GetQdf2UsecaseFactory::makeUsecase(std::shared_ptr<SaveQdf2UsecaseIF> saveQdf2Usecase,
                                                                     std::shared_ptr<ConvertQdf2UsecasaeIF> convertQdf2Usecase,
                                                                     Logger logger, WebApiClientSettings settings)
{
    // Each use case gets its own client and receiver, and uses the default timing.
    auto client = std::make_shared<HttpsWebApiClient>(std::move(settings));
    auto receiver = std::make_shared<Qdf2Receiver>(client);
    return std::make_shared<GetQdf2Usecase>(receiver, std::move(saveQdf2Usecase), std::move(convertQdf2Usecase),
                                            std::move(logger));
}

} // namespace lumora::app
