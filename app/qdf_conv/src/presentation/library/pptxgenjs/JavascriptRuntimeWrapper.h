#pragma once
// One JavaScriptCore context with what the presentation scripts need around
// it: evaluation with a source URL and an error flag, a message channel the
// scripts post to, the timers a bare context lacks (setTimeout, clearTimeout,
// setImmediate, clearImmediate, queueMicrotask), pending-job runs and the
// wait for a promise to settle. Everything runs on the calling thread; the
// context lives as long as the wrapper.
#include "common/Json.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef const struct OpaqueJSValue* JSValueRef;

namespace qdf_conv {

// The clock the script timers run on; tests put a manual one in its place.
class ScriptClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~ScriptClock() = default;
    virtual TimePoint now() = 0;
    virtual void sleepUntil(TimePoint time) = 0;

    // The monotonic clock of the system.
    static std::shared_ptr<ScriptClock> system();
};

// A value of the context, kept alive (and the context with it) while held.
class ScriptValue {
public:
    ScriptValue() = default;
    ScriptValue(JSContextRef context, JSValueRef value);
    ~ScriptValue();
    ScriptValue(const ScriptValue& other);
    ScriptValue& operator=(const ScriptValue& other);

    JSValueRef get() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    void release();

    JSGlobalContextRef m_context = nullptr;
    JSValueRef m_value = nullptr;
};

// The outcome of one evaluation: the value's text form and whether it threw
// (the text is then the error's text).
struct JsEvalResult {
    std::string stringResult;
    bool isError = false;
    ScriptValue rawResult;
};

// Bytes handed to a script by name, without a copy: the script sees them as
// a Uint8Array over the caller's memory, which must stay unchanged and alive
// until the call that receives them has returned (and, for a promise, until
// handlePromise has settled it). Scripts must not keep them past that.
struct ScriptBinary {
    std::string name;
    std::span<const uint8_t> bytes;
};

// How handlePromise hands back a fulfilled value.
enum class PromiseValueForm {
    jsonText,          // the value's JSON text
    bytesOrJsonText,   // a typed array or ArrayBuffer as it is (no text), anything else as JSON text
};

// A promise awaited through handlePromise did not fulfil.
class JsPromiseException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The promise was rejected; the text is the rejection's text form.
class JsPromiseRejectedException : public JsPromiseException {
public:
    using JsPromiseException::JsPromiseException;
};

// Nothing left in the context could ever settle the promise: no job and no
// timer is pending.
class JsPromiseStalledException : public JsPromiseException {
public:
    using JsPromiseException::JsPromiseException;
};

class JavascriptRuntimeWrapper {
public:
    // The channel that carries the scripts' log messages.
    static constexpr const char* kLogChannel = "jslog";
    // The global script function that posts on a channel:
    // sendMessage(channelName, jsonText).
    static constexpr const char* kSendMessageFunction = "sendMessage";

    using MessageHandler = std::function<void(const Json& message)>;

    explicit JavascriptRuntimeWrapper(std::shared_ptr<ScriptClock> clock = ScriptClock::system());
    ~JavascriptRuntimeWrapper();
    JavascriptRuntimeWrapper(const JavascriptRuntimeWrapper&) = delete;
    JavascriptRuntimeWrapper& operator=(const JavascriptRuntimeWrapper&) = delete;

    // Evaluates script text in the context. Completes before returning; the
    // jobs it queued run when the call leaves the engine.
    JsEvalResult evaluateAsync(const std::string& script, const std::optional<std::string>& sourceUrl = std::nullopt);

    // Parses jsonText inside the context and evaluates "<function>(<that value>);"
    // through evaluateAsync, so a large argument is never compiled as source.
    // Text that does not parse gives an error result.
    JsEvalResult evaluateCallWithJson(const std::string& function, const std::string& jsonText,
                                      const std::optional<std::string>& sourceUrl = std::nullopt);

    // The same with a second argument: an object whose properties are the
    // binaries by name, each a Uint8Array over the caller's bytes (no copy).
    JsEvalResult evaluateCallWithJson(const std::string& function, const std::string& jsonText,
                                      const std::vector<ScriptBinary>& binaries,
                                      const std::optional<std::string>& sourceUrl = std::nullopt);

    // The bytes of a typed array or ArrayBuffer value (one copy out of the
    // context, no text in between); nothing for any other value.
    std::optional<std::vector<uint8_t>> bytesOf(const ScriptValue& value) const;

    // Registers the handler of the "jslog" channel; it receives each message
    // as decoded JSON. Messages posted while none is registered are dropped.
    void onMessage(MessageHandler handler);

    // Keeps the context closed to script debuggers.
    void setInspectable();
    bool isInspectable() const;

    // Runs the jobs the context has queued (promise reactions) once.
    void executePendingJob();

    // For a promise result: runs jobs and timers until the promise settles,
    // then gives a result whose text is the JSON text of the fulfilled value;
    // a rejection throws JsPromiseRejectedException, and a promise that no
    // pending job or timer could settle throws JsPromiseStalledException.
    // Any other result, an error included, comes back unchanged.
    // With PromiseValueForm::bytesOrJsonText a fulfilled typed array or
    // ArrayBuffer comes back as rawResult only, with an empty text.
    JsEvalResult handlePromise(JsEvalResult result, PromiseValueForm form = PromiseValueForm::jsonText);

    // Timers waiting to run (for tests and diagnostics).
    size_t pendingTimerCount() const;

    JSGlobalContextRef context() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qdf_conv
