#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

namespace {

Task<void> GuardedTop(Task<void> task, Logger logger, std::string what)
{
    try {
        co_await task;
    } catch (const std::exception& error) {
        logger.e((what.empty() ? std::string("Unhandled error: ") : what + ": ") + error.what());
    } catch (...) {
        logger.e((what.empty() ? std::string("Unhandled error") : what) + ": unknown exception");
    }
}

} // namespace

void FireAndForget(Task<void> task, Logger logger, std::string what)
{
    // The returned task is dropped: the frame runs on by itself and frees
    // itself when it ends.
    GuardedTop(std::move(task), std::move(logger), std::move(what));
}

} // namespace lumora::app
