/*
 * Runs one JavaScriptCore global context as a small event loop. Scripts are evaluated on the
 * calling thread, and a function can be called with a JSON argument and, optionally, byte arrays.
 * A returned promise is awaited by running promise jobs and timers until it settles. Impl owns the
 * context, the host-function class and the tables of bindings, timers and promise outcomes.
 * ScriptValue keeps an engine value alive by protecting it and retaining its context. Every global
 * host function goes through callHost and then dispatch. Timers run only while handlePromise
 * waits.
 */
#include "presentation/library/pptxgenjs/JavascriptRuntimeWrapper.h"

#include "common/Log.h"
#include "presentation/library/pptxgenjs/ScriptText.h"

#include <JavaScriptCore/JavaScript.h>

#include <cmath>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace qdf_conv {
namespace {

// The default clock reads the steady clock, so timer due times are not affected by changes to the
// wall clock. sleepUntil blocks the calling thread.
class SystemScriptClock final : public ScriptClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint time) override { std::this_thread::sleep_until(time); }
};

// Longest timer delay, as in browsers (a signed 32-bit count of milliseconds).
constexpr double kMaxTimerDelayMs = 2147483647.0;

// The global properties that carry the arguments into a call.
constexpr const char* kCallArgumentProperty = "__qdf2ConvCallArgument";
constexpr const char* kCallBinariesProperty = "__qdf2ConvCallBinaries";

// The bytes belong to the caller; the engine frees nothing.
void keepBytes(void*, void*) {}

// Sets up queueMicrotask on top of the engine's own promise jobs; errors
// thrown by a queued callback go to the reporter given as argument.
constexpr const char* kMicrotaskSetup = R"JS((function (report) {
  Object.defineProperty(globalThis, 'queueMicrotask', {
    value: function queueMicrotask(callback) {
      if (typeof callback !== 'function') {
        throw new TypeError('queueMicrotask: the argument is not a function');
      }
      Promise.resolve().then(function () {
        try { callback(); } catch (error) { report(error); }
      });
    },
    writable: true, configurable: true, enumerable: false
  });
}))JS";

} // namespace

std::shared_ptr<ScriptClock> ScriptClock::system()
{
    // Stateless and never destroyed, so it outlives every wrapper.
    static SystemScriptClock* const clock = new SystemScriptClock();
    // The aliasing constructor with an empty owner gives a pointer that shares no count and
    // deletes nothing, so the static clock is never freed.
    return std::shared_ptr<ScriptClock>(std::shared_ptr<ScriptClock>(), clock);
}

// ---- ScriptValue ----

ScriptValue::ScriptValue(JSContextRef context, JSValueRef value)
{
    // A null context or value leaves the ScriptValue empty. Otherwise the global context is
    // retained and the value protected, so neither can be collected before release.
    if (context && value) {
        m_context = JSGlobalContextRetain(JSContextGetGlobalContext(context));
        m_value = value;
        JSValueProtect(m_context, m_value);
    }
}

ScriptValue::~ScriptValue() { release(); }

// A copy protects and retains again, so each copy has its own pair for release to undo.
ScriptValue::ScriptValue(const ScriptValue& other) : ScriptValue(other.m_context, other.m_value) {}

// The copy is made before release, so assigning a value that shares the same engine value never
// drops its protection. After the swap the temporary holds nulls and its destructor does nothing.
ScriptValue& ScriptValue::operator=(const ScriptValue& other)
{
    if (this != &other) {
        ScriptValue copy(other);
        release();
        std::swap(m_context, copy.m_context);
        std::swap(m_value, copy.m_value);
    }
    return *this;
}

// The value is unprotected while the context is still retained, because unprotecting needs a live
// context.
void ScriptValue::release()
{
    if (m_context) {
        JSValueUnprotect(m_context, m_value);
        JSGlobalContextRelease(m_context);
        m_context = nullptr;
        m_value = nullptr;
    }
}

// ---- the context and its host functions ----

class JavascriptRuntimeWrapper::Impl {
public:
    enum class HostKind { sendMessage, setTimeout, setImmediate, clearTimer, reportError, promiseFulfilled, promiseRejected };

    // The private data of each host-function object. waiter links a promise handler to its
    // m_outcomes entry and is 0 for every other kind.
    struct Binding {
        Impl* impl;
        HostKind kind;
        uint64_t waiter;
    };

    // Timers are ordered by due time. sequence breaks ties, so timers with the same due time run
    // in the order they were added.
    struct Timer {
        ScriptClock::TimePoint due;
        uint64_t sequence;
        ScriptValue callback;
        std::vector<ScriptValue> arguments;
    };

    struct PromiseOutcome {
        bool settled = false;
        bool rejected = false;
        ScriptValue value;
    };

    // The host class must exist before installGlobal creates functions from it. The microtask
    // setup script evaluates to a function that is then called with the reportError host function.
    // If that evaluation fails, queueMicrotask is simply not defined.
    explicit Impl(std::shared_ptr<ScriptClock> clock) : m_clock(std::move(clock))
    {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "HostFunction";
        definition.callAsFunction = &Impl::callHost;
        m_hostClass = JSClassCreate(&definition);
        m_context = JSGlobalContextCreate(nullptr);

        installGlobal("sendMessage", HostKind::sendMessage);
        installGlobal("setTimeout", HostKind::setTimeout);
        installGlobal("setImmediate", HostKind::setImmediate);
        installGlobal("clearTimeout", HostKind::clearTimer);
        installGlobal("clearImmediate", HostKind::clearTimer);

        const JsEvalResult setupResult = evaluate(kMicrotaskSetup, std::nullopt);
        JSValueRef setup = setupResult.rawResult.get();
        JSValueRef reporter = makeHostFunction(HostKind::reportError);
        if (!setupResult.isError && setup && JSValueIsObject(m_context, setup)) {
            JSObjectCallAsFunction(m_context, JSValueToObject(m_context, setup, nullptr), nullptr, 1, &reporter, nullptr);
        }

        // The Promise constructor is captured once, so isPromise keeps recognising real promises
        // even if a script later replaces globalThis.Promise.
        JSValueRef promise = globalProperty("Promise");
        m_promiseConstructor = ScriptValue(m_context, promise);
    }

    // Every held ScriptValue is released before the context, because releasing a value unprotects
    // it through a context that must still be alive.
    ~Impl()
    {
        m_timers.clear();
        m_outcomes.clear();
        m_promiseConstructor = ScriptValue();
        JSGlobalContextRelease(m_context);
        JSClassRelease(m_hostClass);
    }

    JSGlobalContextRef context() const { return m_context; }

    JsEvalResult evaluate(const std::string& script, const std::optional<std::string>& sourceUrl)
    {
        ScriptString source(script);
        std::optional<ScriptString> url;
        if (sourceUrl) {
            url.emplace(*sourceUrl);
        }
        JSValueRef exception = nullptr;
        JSValueRef value = JSEvaluateScript(m_context, source.get(), nullptr, url ? url->get() : nullptr, 1, &exception);
        if (exception) {
            return {textOf(exception), true, ScriptValue(m_context, exception)};
        }
        return {textOf(value), false, ScriptValue(m_context, value)};
    }

    // The argument is parsed as JSON, stored on a hidden global, passed by name in a generated
    // call and then deleted. Invalid JSON returns a SyntaxError result without evaluating
    // anything. If building the binaries table fails, the argument global is removed before
    // returning.
    JsEvalResult evaluateCallWithJson(const std::string& function, const std::string& jsonText,
                                      const std::vector<ScriptBinary>* binaries,
                                      const std::optional<std::string>& sourceUrl)
    {
        ScriptString text(jsonText);
        JSValueRef argument = JSValueMakeFromJSONString(m_context, text.get());
        if (!argument) {
            JSValueRef exception = makeError("SyntaxError: the call argument is not valid JSON text");
            return {textOf(exception), true, ScriptValue(m_context, exception)};
        }
        JSObjectRef global = JSContextGetGlobalObject(m_context);
        ScriptString name(kCallArgumentProperty);
        ScriptString binariesName(kCallBinariesProperty);
        JSObjectSetProperty(m_context, global, name.get(), argument, kJSPropertyAttributeDontEnum, nullptr);
        // The function text is pasted into the script unchanged. For "render" the generated script
        // is "render(globalThis.__qdf2ConvCallArgument);".
        std::string call = function + "(globalThis." + kCallArgumentProperty;
        if (binaries) {
            JSValueRef exception = nullptr;
            JSObjectRef table = makeBinaryTable(*binaries, &exception);
            if (exception) {
                JSObjectDeleteProperty(m_context, global, name.get(), nullptr);
                return {textOf(exception), true, ScriptValue(m_context, exception)};
            }
            JSObjectSetProperty(m_context, global, binariesName.get(), table, kJSPropertyAttributeDontEnum, nullptr);
            call += std::string(", globalThis.") + kCallBinariesProperty;
        }
        JsEvalResult result = evaluate(call + ");", sourceUrl);
        // The callee holds what it needs; the global must not keep the
        // arguments alive for the rest of the context's life.
        JSObjectDeleteProperty(m_context, global, name.get(), nullptr);
        if (binaries) {
            JSObjectDeleteProperty(m_context, global, binariesName.get(), nullptr);
        }
        return result;
    }

    // Copies the bytes of an ArrayBuffer or typed array into a new vector. Any other value gives
    // nullopt, and a binary with no data pointer gives an empty vector.
    std::optional<std::vector<uint8_t>> bytesOf(JSValueRef value) const
    {
        if (!value || !JSValueIsObject(m_context, value)) {
            return std::nullopt;
        }
        JSObjectRef object = JSValueToObject(m_context, value, nullptr);
        const JSTypedArrayType type = JSValueGetTypedArrayType(m_context, value, nullptr);
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (type == kJSTypedArrayTypeArrayBuffer) {
            data = static_cast<const uint8_t*>(JSObjectGetArrayBufferBytesPtr(m_context, object, nullptr));
            size = JSObjectGetArrayBufferByteLength(m_context, object, nullptr);
        } else if (type != kJSTypedArrayTypeNone) {
            data = static_cast<const uint8_t*>(JSObjectGetTypedArrayBytesPtr(m_context, object, nullptr));
            size = JSObjectGetTypedArrayByteLength(m_context, object, nullptr);
            if (data) {
                data += JSObjectGetTypedArrayByteOffset(m_context, object, nullptr);
            }
        } else {
            return std::nullopt;
        }
        if (!data) {
            return std::vector<uint8_t>();
        }
        return std::vector<uint8_t>(data, data + size);
    }

    void onMessage(MessageHandler handler) { m_logHandler = std::move(handler); }

    void executePendingJob()
    {
        // The engine runs queued promise jobs whenever a call leaves it, so an
        // empty evaluation runs them.
        static const ScriptString empty("");
        JSEvaluateScript(m_context, empty.get(), nullptr, nullptr, 1, nullptr);
    }

    // A result that is an error or not a Promise is returned as it is. Otherwise host fulfil and
    // reject handlers tied to a new waiter are attached with then, and the loop runs until one of
    // them fires. A rejection throws JsPromiseRejectedException with the reason's text. A binary
    // value requested as bytesOrJsonText returns the raw value with empty text. Any other value
    // becomes JSON text.
    JsEvalResult handlePromise(JsEvalResult result, PromiseValueForm form)
    {
        JSValueRef value = result.rawResult.get();
        if (result.isError || !isPromise(value)) {
            return result;
        }
        const uint64_t waiter = ++m_lastWaiter;
        m_outcomes[waiter] = PromiseOutcome{};
        JSValueRef handlers[2] = {makeHostFunction(HostKind::promiseFulfilled, waiter),
                                  makeHostFunction(HostKind::promiseRejected, waiter)};
        JSObjectRef promise = JSValueToObject(m_context, value, nullptr);
        JSValueRef then = getProperty(promise, "then");
        JSValueRef exception = nullptr;
        if (then && JSValueIsObject(m_context, then)) {
            JSObjectCallAsFunction(m_context, JSValueToObject(m_context, then, nullptr), promise, 2, handlers, &exception);
        }
        // If calling then throws, the waiter entry is dropped and the error is returned as a
        // result instead of waiting.
        if (exception) {
            m_outcomes.erase(waiter);
            return {textOf(exception), true, ScriptValue(m_context, exception)};
        }

        // The waiter entry is removed on every exit, including a stall or a rejection, so
        // m_outcomes holds only the promises still being awaited.
        try {
            waitUntilSettled(waiter);
        } catch (...) {
            m_outcomes.erase(waiter);
            throw;
        }
        PromiseOutcome outcome = std::move(m_outcomes[waiter]);
        m_outcomes.erase(waiter);
        if (outcome.rejected) {
            throw JsPromiseRejectedException(textOf(outcome.value.get()));
        }
        if (form == PromiseValueForm::bytesOrJsonText && isBinary(outcome.value.get())) {
            return {std::string(), false, outcome.value};
        }
        return jsonResult(outcome.value);
    }

    size_t pendingTimerCount() const { return m_timers.size(); }

private:
    // Each pass runs the queued jobs first and only then checks for settlement, so jobs queued by
    // the last timer run before the next timer. For a promise resolved by setTimeout(resolve, 50),
    // the first pass finds nothing due and sleeps about 50 ms. The next pass runs the timer, and
    // the pass after that sees the promise settled.
    void waitUntilSettled(uint64_t waiter)
    {
        // No time limit: the script decides how long it works. The wait ends
        // when the promise settles, or fails when nothing is left that could
        // settle it.
        for (;;) {
            executePendingJob();
            if (m_outcomes[waiter].settled) {
                return;
            }
            if (runOneDueTimer()) {
                continue;
            }
            if (m_timers.empty()) {
                throw JsPromiseStalledException(
                    "The promise can never settle: no job or timer is pending in the script context.");
            }
            m_clock->sleepUntil(earliestTimer()->second.due);
        }
    }

    // The map is keyed by timer id, not by due time, so the earliest timer is found by a linear
    // scan. Callers call it only when m_timers is not empty.
    std::map<uint64_t, Timer>::iterator earliestTimer()
    {
        auto earliest = m_timers.begin();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due < earliest->second.due
                || (it->second.due == earliest->second.due && it->second.sequence < earliest->second.sequence)) {
                earliest = it;
            }
        }
        return earliest;
    }

    // Runs at most one timer per call. The timer is removed before its callback runs, so
    // clearTimeout on its own id inside the callback is harmless. An exception from the callback
    // is logged as a warning and does not stop the loop.
    bool runOneDueTimer()
    {
        if (m_timers.empty()) {
            return false;
        }
        auto earliest = earliestTimer();
        if (earliest->second.due > m_clock->now()) {
            return false;
        }
        // The timer is moved out before the erase, because erasing destroys the map's copy
        // together with its callback and arguments.
        Timer timer = std::move(earliest->second);
        m_timers.erase(earliest);

        std::vector<JSValueRef> arguments;
        for (const auto& argument : timer.arguments) {
            arguments.push_back(argument.get());
        }
        JSValueRef exception = nullptr;
        JSObjectCallAsFunction(m_context, JSValueToObject(m_context, timer.callback.get(), nullptr), nullptr,
                               arguments.size(), arguments.data(), &exception);
        if (exception) {
            reportUncaught(exception);
        }
        return true;
    }

    void reportUncaught(JSValueRef error)
    {
        Json data = Json::object();
        data["error"] = textOf(error);
        Log::warn("Uncaught error in a script callback.", data);
    }

    // Serialises the value with the engine's JSON conversion. A serialisation error becomes an
    // error result. A null string with no exception gives the text "undefined" but keeps the
    // original value.
    JsEvalResult jsonResult(const ScriptValue& value)
    {
        JSValueRef exception = nullptr;
        JSStringRef json = JSValueCreateJSONString(m_context, value.get(), 0, &exception);
        if (exception) {
            return {textOf(exception), true, ScriptValue(m_context, exception)};
        }
        if (!json) {
            return {"undefined", false, value};
        }
        std::string text = toUtf8(json);
        JSStringRelease(json);
        return {std::move(text), false, value};
    }

    // True for an ArrayBuffer as well as for any typed array view.
    bool isBinary(JSValueRef value) const
    {
        return value && JSValueIsObject(m_context, value)
            && JSValueGetTypedArrayType(m_context, value, nullptr) != kJSTypedArrayTypeNone;
    }

    // An object with one Uint8Array per binary, over the caller's bytes.
    JSObjectRef makeBinaryTable(const std::vector<ScriptBinary>& binaries, JSValueRef* exception)
    {
        JSObjectRef table = JSObjectMake(m_context, nullptr, nullptr);
        for (const ScriptBinary& binary : binaries) {
            // The engine never writes through these arrays unless a script
            // does, and the scripts only read them.
            void* bytes = const_cast<uint8_t*>(binary.bytes.data());
            JSObjectRef array = JSObjectMakeTypedArrayWithBytesNoCopy(
                m_context, kJSTypedArrayTypeUint8Array, bytes, binary.bytes.size(), &keepBytes, nullptr, exception);
            if (*exception || !array) {
                return table;
            }
            ScriptString key(binary.name);
            JSObjectSetProperty(m_context, table, key.get(), array, kJSPropertyAttributeNone, exception);
            if (*exception) {
                return table;
            }
        }
        return table;
    }

    // Uses instanceof against the captured constructor, so a thenable that is not a Promise is
    // treated as a plain value and not awaited.
    bool isPromise(JSValueRef value) const
    {
        JSValueRef constructor = m_promiseConstructor.get();
        return value && constructor && JSValueIsObject(m_context, value) && JSValueIsObject(m_context, constructor)
            && JSValueIsInstanceOfConstructor(m_context, value, JSValueToObject(m_context, constructor, nullptr), nullptr);
    }

    JSValueRef getProperty(JSObjectRef object, const char* name) const
    {
        ScriptString key(name);
        return JSObjectGetProperty(m_context, object, key.get(), nullptr);
    }

    JSValueRef globalProperty(const char* name) const
    {
        return getProperty(JSContextGetGlobalObject(m_context), name);
    }

    // The binding goes into a deque because push_back on a deque keeps existing elements at their
    // addresses. Each function object's private pointer therefore stays valid.
    JSObjectRef makeHostFunction(HostKind kind, uint64_t waiter = 0)
    {
        m_bindings.push_back(Binding{this, kind, waiter});
        return JSObjectMake(m_context, m_hostClass, &m_bindings.back());
    }

    // The function is installed as non-enumerable, so enumerating globalThis does not list the
    // host functions.
    void installGlobal(const char* name, HostKind kind)
    {
        ScriptString key(name);
        JSObjectSetProperty(m_context, JSContextGetGlobalObject(m_context), key.get(), makeHostFunction(kind),
                            kJSPropertyAttributeDontEnum, nullptr);
    }

    JSValueRef makeError(const std::string& message) const
    {
        JSValueRef text = JSValueMakeString(m_context, ScriptString(message).get());
        return JSObjectMakeError(m_context, 1, &text, nullptr);
    }

    // Converts the value with the engine's string conversion. A null reference gives "undefined",
    // and a conversion that yields no string gives "".
    std::string textOf(JSValueRef value) const
    {
        if (!value) {
            return "undefined";
        }
        JSValueRef exception = nullptr;
        JSStringRef text = JSValueToStringCopy(m_context, value, &exception);
        if (!text) {
            return "";
        }
        std::string result = toUtf8(text);
        JSStringRelease(text);
        return result;
    }

    // The single static entry point for every host function. It finds the Binding in the function
    // object's private data and returns undefined for an object without one. C++ exceptions are
    // turned into script Error objects placed in *exception.
    static JSValueRef callHost(JSContextRef context, JSObjectRef function, JSObjectRef, size_t argumentCount,
                               const JSValueRef arguments[], JSValueRef* exception)
    {
        auto* binding = static_cast<Binding*>(JSObjectGetPrivate(function));
        if (!binding) {
            return JSValueMakeUndefined(context);
        }
        // No C++ exception may cross the engine's frames.
        try {
            return binding->impl->dispatch(*binding, argumentCount, arguments, exception);
        } catch (const std::exception& error) {
            *exception = binding->impl->makeError(error.what());
        } catch (...) {
            *exception = binding->impl->makeError("host function failed");
        }
        return JSValueMakeUndefined(context);
    }

    JSValueRef dispatch(const Binding& binding, size_t count, const JSValueRef arguments[], JSValueRef* exception)
    {
        switch (binding.kind) {
        case HostKind::sendMessage:
            return sendMessage(count, arguments, exception);
        case HostKind::setTimeout:
            return addTimer(count, arguments, true, exception);
        case HostKind::setImmediate:
            return addTimer(count, arguments, false, exception);
        case HostKind::clearTimer:
            // Only numeric ids from 1 to the last id handed out are looked up. Other values are
            // ignored. Clearing a timer that already ran or was already cleared changes nothing.
            if (count > 0 && JSValueIsNumber(m_context, arguments[0])) {
                double id = JSValueToNumber(m_context, arguments[0], nullptr);
                if (id >= 1 && id <= static_cast<double>(m_lastTimer)) {
                    m_timers.erase(static_cast<uint64_t>(id));
                }
            }
            break;
        case HostKind::reportError:
            reportUncaught(count > 0 ? arguments[0] : nullptr);
            break;
        // Only the first call for a waiter is recorded, so a later fulfil or reject for the same
        // promise is ignored. A call with no argument records undefined.
        case HostKind::promiseFulfilled:
        case HostKind::promiseRejected: {
            auto outcome = m_outcomes.find(binding.waiter);
            if (outcome != m_outcomes.end() && !outcome->second.settled) {
                outcome->second.settled = true;
                outcome->second.rejected = binding.kind == HostKind::promiseRejected;
                outcome->second.value = ScriptValue(m_context, count > 0 ? arguments[0] : JSValueMakeUndefined(m_context));
            }
            break;
        }
        }
        return JSValueMakeUndefined(m_context);
    }

    // Both arguments must be strings, or a script Error is thrown. Messages on channels other than
    // kLogChannel, or sent when no handler is set, are dropped silently. The third argument to
    // Json::parse turns off parse exceptions, so bad JSON is caught through is_discarded.
    JSValueRef sendMessage(size_t count, const JSValueRef arguments[], JSValueRef* exception)
    {
        if (count < 2 || !JSValueIsString(m_context, arguments[0]) || !JSValueIsString(m_context, arguments[1])) {
            *exception = makeError("sendMessage(channel, message): both arguments must be strings");
            return JSValueMakeUndefined(m_context);
        }
        if (textOf(arguments[0]) != kLogChannel || !m_logHandler) {
            return JSValueMakeUndefined(m_context);
        }
        Json message = Json::parse(textOf(arguments[1]), nullptr, false);
        if (message.is_discarded()) {
            *exception = makeError("sendMessage: the message is not JSON text");
            return JSValueMakeUndefined(m_context);
        }
        m_logHandler(message);
        return JSValueMakeUndefined(m_context);
    }

    // Serves both setTimeout(callback, delay, ...args) and setImmediate(callback, ...args). The
    // delay is converted with JavaScript number rules: NaN, infinite or negative values become 0,
    // and anything larger is capped at 2147483647 ms. For example, setTimeout(f, "20", "a") is due
    // 20 ms from now and calls f("a").
    JSValueRef addTimer(size_t count, const JSValueRef arguments[], bool hasDelay, JSValueRef* exception)
    {
        if (count < 1 || !JSValueIsObject(m_context, arguments[0])
            || !JSObjectIsFunction(m_context, JSValueToObject(m_context, arguments[0], nullptr))) {
            *exception = makeError(std::string(hasDelay ? "setTimeout" : "setImmediate")
                                   + ": the callback is not a function");
            return JSValueMakeUndefined(m_context);
        }
        double delayMs = 0.0;
        size_t firstArgument = 1;
        if (hasDelay) {
            firstArgument = 2;
            if (count > 1) {
                delayMs = JSValueToNumber(m_context, arguments[1], nullptr);
            }
            if (!std::isfinite(delayMs) || delayMs < 0.0) {
                delayMs = 0.0;
            }
            delayMs = std::min(delayMs, kMaxTimerDelayMs);
        }
        Timer timer;
        timer.due = m_clock->now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double, std::milli>(delayMs));
        timer.sequence = ++m_lastSequence;
        timer.callback = ScriptValue(m_context, arguments[0]);
        for (size_t i = firstArgument; i < count; ++i) {
            timer.arguments.emplace_back(m_context, arguments[i]);
        }
        // Ids start at 1, so the range check in clearTimer never matches 0. The id goes back to
        // the script as a number.
        const uint64_t id = ++m_lastTimer;
        m_timers.emplace(id, std::move(timer));
        return JSValueMakeNumber(m_context, static_cast<double>(id));
    }

    std::shared_ptr<ScriptClock> m_clock;
    JSClassRef m_hostClass = nullptr;
    JSGlobalContextRef m_context = nullptr;
    ScriptValue m_promiseConstructor;
    std::deque<Binding> m_bindings;   // stable addresses: each host function points at one
    // Timers waiting to run, keyed by the id returned to the script.
    std::map<uint64_t, Timer> m_timers;
    // One entry per promise being awaited, keyed by the waiter id that both of its handlers carry.
    std::map<uint64_t, PromiseOutcome> m_outcomes;
    MessageHandler m_logHandler;
    uint64_t m_lastTimer = 0;
    uint64_t m_lastSequence = 0;
    // Counters that only ever increase and give each timer, timer order and waiter a fresh number.
    uint64_t m_lastWaiter = 0;
};

// ---- public face ----

JavascriptRuntimeWrapper::JavascriptRuntimeWrapper(std::shared_ptr<ScriptClock> clock)
    : m_impl(std::make_unique<Impl>(std::move(clock)))
{
}

JavascriptRuntimeWrapper::~JavascriptRuntimeWrapper() = default;

// Only evaluates the script. A returned promise is not awaited until the result is passed to
// handlePromise.
JsEvalResult JavascriptRuntimeWrapper::evaluateAsync(const std::string& script, const std::optional<std::string>& sourceUrl)
{
    return m_impl->evaluate(script, sourceUrl);
}

JsEvalResult JavascriptRuntimeWrapper::evaluateCallWithJson(const std::string& function, const std::string& jsonText,
                                                            const std::optional<std::string>& sourceUrl)
{
    return m_impl->evaluateCallWithJson(function, jsonText, nullptr, sourceUrl);
}

JsEvalResult JavascriptRuntimeWrapper::evaluateCallWithJson(const std::string& function, const std::string& jsonText,
                                                            const std::vector<ScriptBinary>& binaries,
                                                            const std::optional<std::string>& sourceUrl)
{
    return m_impl->evaluateCallWithJson(function, jsonText, &binaries, sourceUrl);
}

std::optional<std::vector<uint8_t>> JavascriptRuntimeWrapper::bytesOf(const ScriptValue& value) const
{
    return m_impl->bytesOf(value.get());
}

void JavascriptRuntimeWrapper::onMessage(MessageHandler handler) { m_impl->onMessage(std::move(handler)); }

void JavascriptRuntimeWrapper::setInspectable() { JSGlobalContextSetInspectable(m_impl->context(), false); }

bool JavascriptRuntimeWrapper::isInspectable() const { return JSGlobalContextIsInspectable(m_impl->context()); }

void JavascriptRuntimeWrapper::executePendingJob() { m_impl->executePendingJob(); }

JsEvalResult JavascriptRuntimeWrapper::handlePromise(JsEvalResult result, PromiseValueForm form)
{
    return m_impl->handlePromise(std::move(result), form);
}

// Timers run only while a promise is awaited, so this also counts timers that became due after the
// last wait ended.
size_t JavascriptRuntimeWrapper::pendingTimerCount() const { return m_impl->pendingTimerCount(); }

JSGlobalContextRef JavascriptRuntimeWrapper::context() const { return m_impl->context(); }

} // namespace qdf_conv
