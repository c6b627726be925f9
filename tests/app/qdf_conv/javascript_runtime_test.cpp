// The context wrapper: evaluation results, the timers a bare context lacks,
// the promise wait and the message channel. Timers run on a manual clock, so
// nothing here waits for real time.
#include "presentation/library/pptxgenjs/JavascriptRuntimeWrapper.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace qdf_conv {
namespace {

using namespace std::chrono_literals;

// A clock the test drives by hand. Every wait the wrapper asks for is recorded and answered at
// once by moving the time forward.
class ManualClock final : public ScriptClock {
public:
    TimePoint now() override { return m_now; }
    void sleepUntil(TimePoint time) override
    {
        // Records the wait relative to the current time, so successive timers show as gaps. For
        // example, 20 ms then 50 ms appear as 20 ms and 30 ms.
        sleeps.push_back(time - m_now);
        // Time only moves forward. A request for a past time is still recorded but leaves the
        // clock where it is.
        if (time > m_now) {
            m_now = time;
        }
    }
    std::vector<std::chrono::steady_clock::duration> sleeps;

private:
    TimePoint m_now{};
};

// The test holds the same clock the wrapper uses, so it can read back the recorded sleeps.
struct Runtime {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    JavascriptRuntimeWrapper js{clock};

    // Returns only the text of the result, dropping the error flag.
    std::string eval(const std::string& script) { return js.evaluateAsync(script).stringResult; }
    // Evaluates and then waits on the result through the promise handling, as a caller awaiting a
    // script would.
    JsEvalResult await(const std::string& script) { return js.handlePromise(js.evaluateAsync(script)); }
};

TEST(JavascriptRuntime, ResultsCarryTextAndErrorFlag)
{
    Runtime r;
    struct Case {
        const char* script;
        const char* text;
        bool isError;
    };
    const std::vector<Case> cases = {
        {"1 + 1", "2", false},
        {"'text'", "text", false},
        {"undefined", "undefined", false},
        {"({a: 1})", "[object Object]", false},
        {"throw new TypeError('bad')", "TypeError: bad", true},
        {"syntax error here", "SyntaxError: Unexpected identifier 'error'", true},
    };
    for (const Case& c : cases) {
        // The script name is passed explicitly here. The expected texts include the error's type
        // prefix, as in "TypeError: bad".
        const JsEvalResult result = r.js.evaluateAsync(c.script, std::string("script.js"));
        EXPECT_EQ(result.stringResult, c.text) << c.script;
        EXPECT_EQ(result.isError, c.isError) << c.script;
    }
}

// A value that is not a promise, including a thrown error, comes back from the promise wait as
// evaluation left it. Its text stays raw and is not turned into JSON.
TEST(JavascriptRuntime, HandlePromiseLeavesOtherResultsUnchanged)
{
    Runtime r;
    EXPECT_EQ(r.await("'plain'").stringResult, "plain");
    const JsEvalResult error = r.await("throw new Error('x')");
    EXPECT_TRUE(error.isError);
    EXPECT_EQ(error.stringResult, "Error: x");
}

TEST(JavascriptRuntime, FulfilledPromiseGivesJsonText)
{
    Runtime r;
    // A fulfilled value is given as JSON text, so a string keeps its quotes, unlike a plain
    // evaluation result.
    EXPECT_EQ(r.await("Promise.resolve('text')").stringResult, "\"text\"");
    EXPECT_EQ(r.await("Promise.resolve({a: [1, 2]})").stringResult, R"({"a":[1,2]})");
    EXPECT_EQ(r.await("Promise.resolve(7)").stringResult, "7");
}

// Timers with zero or negative delay run without any sleep on the clock.
TEST(JavascriptRuntime, ZeroDelayTimersNeverSleep)
{
    Runtime r;
    const JsEvalResult result = r.await(
        "new Promise(function (resolve) {"
        "  var order = [];"
        "  setTimeout(function () { order.push('timeout'); }, 0);"
        "  setImmediate(function () { order.push('immediate'); });"
        "  queueMicrotask(function () { order.push('microtask'); });"
        "  setTimeout(function (a, b) { order.push(a + b); resolve(order.join()); }, -5, 'x', 'y');"
        "})");
    // The microtask runs first, and the zero-delay timeout comes before the immediate. The -5
    // delay behaves like a due timer, and its extra arguments 'x' and 'y' reach the callback.
    EXPECT_EQ(result.stringResult, "\"microtask,timeout,immediate,xy\"");
    // No timer here had a positive delay, so the clock was never asked to wait.
    EXPECT_TRUE(r.clock->sleeps.empty());
}

TEST(JavascriptRuntime, DelayedTimersWaitForTheirTimeInOrder)
{
    Runtime r;
    const JsEvalResult result = r.await(
        "new Promise(function (resolve) {"
        "  var order = [];"
        "  setTimeout(function () { order.push(50); resolve(order.join()); }, 50);"
        "  setTimeout(function () { order.push(20); }, 20);"
        "  var cancelled = setTimeout(function () { order.push('cancelled'); }, 10);"
        "  clearTimeout(cancelled);"
        "})");
    EXPECT_EQ(result.stringResult, "\"20,50\"");
    ASSERT_EQ(r.clock->sleeps.size(), 2u);
    // The first wait reaches the 20 ms timer. The second covers the 30 ms left until the 50 ms
    // timer. The cleared 10 ms timer caused no wait.
    EXPECT_EQ(r.clock->sleeps[0], std::chrono::steady_clock::duration(20ms));
    EXPECT_EQ(r.clock->sleeps[1], std::chrono::steady_clock::duration(30ms));
    // Timers that fired or were cleared do not stay counted as pending.
    EXPECT_EQ(r.js.pendingTimerCount(), 0u);
}

// A rejected promise and a promise with nothing left that could settle it end in different
// exceptions.
TEST(JavascriptRuntime, RejectionAndStallFail)
{
    Runtime r;
    EXPECT_THROW(r.await("Promise.reject(new Error('no'))"), JsPromiseRejectedException);
    // Without timers or queued jobs the wait cannot progress, so it reports a stall rather than
    // blocking.
    EXPECT_THROW(r.await("new Promise(function () {})"), JsPromiseStalledException);
    // A timer that never settles the promise still ends in the stall error.
    EXPECT_THROW(r.await("new Promise(function () { setTimeout(function () {}, 5); })"), JsPromiseStalledException);
    // A promise settled later by a timer that was cleared cannot settle.
    EXPECT_THROW(r.await("new Promise(function (resolve) { clearTimeout(setTimeout(resolve, 1)); })"),
                 JsPromiseStalledException);
}

// A callback that throws does not end the wait. The error is logged as a warning and the remaining
// timers still run.
TEST(JavascriptRuntime, TimerErrorsAreReportedAndTheWaitGoesOn)
{
    Runtime r;
    test::LogCapture log;
    const JsEvalResult result = r.await(
        "new Promise(function (resolve) {"
        "  setTimeout(function () { throw new Error('in timer'); }, 0);"
        "  queueMicrotask(function () { throw new Error('in microtask'); });"
        "  setTimeout(function () { resolve('done'); }, 1);"
        "})");
    EXPECT_EQ(result.stringResult, "\"done\"");
    const auto warnings = log.named("Qdf2Convert.Warn");
    ASSERT_EQ(warnings.size(), 2u);
    // The microtask's error is logged first because the microtask runs before the zero-delay
    // timer. Each warning carries the error text under data.
    EXPECT_EQ(warnings[0].text, R"({"message":"Uncaught error in a script callback.","data":{"error":"Error: in microtask"}})");
    EXPECT_EQ(warnings[1].text, R"({"message":"Uncaught error in a script callback.","data":{"error":"Error: in timer"}})");
}

// Host functions given a string instead of a function, no callback, a non-function, or a message
// without text throw inside the script.
TEST(JavascriptRuntime, HostFunctionsRefuseBadArguments)
{
    Runtime r;
    for (const char* script : {"setTimeout('code', 0)", "setImmediate()", "queueMicrotask(1)", "sendMessage('jslog')",
                               "sendMessage('jslog', {})"}) {
        EXPECT_TRUE(r.js.evaluateAsync(script).isError) << script;
    }
    // Clearing an unknown id or a non-number is not an error. The script carries on to its last
    // value.
    EXPECT_EQ(r.eval("clearTimeout(12345); clearImmediate('x'); 'ok'"), "ok");
}

// Messages reach the handler only on the "jslog" channel, and their text arrives decoded as JSON.
TEST(JavascriptRuntime, MessagesOnTheLogChannelReachTheHandlerDecoded)
{
    Runtime r;
    std::vector<Json> received;
    // With no handler registered the message is dropped quietly, and the script still returns its
    // value.
    EXPECT_EQ(r.eval("sendMessage('jslog', '{\"level\":\"info\"}'); 'dropped'"), "dropped");
    // The handler is registered after the first message, so that earlier message is never
    // delivered to it.
    r.js.onMessage([&](const Json& message) { received.push_back(message); });
    r.eval("sendMessage('jslog', JSON.stringify({level: 'info', message: 'm', data: {n: 1}}));"
           "sendMessage('elsewhere', '{}');");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].dump(), R"({"level":"info","message":"m","data":{"n":1}})");
    // Text on the log channel that is not JSON makes the sending call fail in the script.
    EXPECT_TRUE(r.js.evaluateAsync("sendMessage('jslog', 'not json')").isError);

    // A throwing handler's exception comes back into the script as an Error with the same message.
    r.js.onMessage([](const Json&) { throw std::runtime_error("handler failed"); });
    const JsEvalResult failed = r.js.evaluateAsync("sendMessage('jslog', '{}')");
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.stringResult, "Error: handler failed");
}

TEST(JavascriptRuntime, CallWithJsonParsesInsideTheContext)
{
    Runtime r;
    r.eval("function describe(value) { return typeof value + ':' + value.list.length + ':' + value.text; }");
    EXPECT_EQ(r.js.evaluateCallWithJson("describe", R"({"list":[1,2,3],"text":"caf\u00e9 \"q\""})").stringResult,
              "object:3:café \"q\"");
    const JsEvalResult invalid = r.js.evaluateCallWithJson("describe", "{not json");
    EXPECT_TRUE(invalid.isError);
    // The helper global used to pass the argument is not left behind in the context after the
    // call.
    EXPECT_EQ(r.eval("typeof __qdf2ConvCallArgument"), "undefined");
}

// Strings cross the boundary as UTF-8. A surrogate pair becomes one four-byte character.
TEST(JavascriptRuntime, TextRoundTripsNonAscii)
{
    Runtime r;
    EXPECT_EQ(r.eval("'Grüße, 日本, \\uD83D\\uDE00'"), "Grüße, 日本, 😀");
    // A lone surrogate has no UTF-8 form and comes back as the replacement character U+FFFD.
    EXPECT_EQ(r.eval("'\\uD800'"), "\xEF\xBF\xBD");
    // An embedded NUL stays inside the script string, so its length counts all three characters.
    EXPECT_EQ(r.eval("'a\\u0000b'.length"), "3");
}

// Each wrapper owns its own context, so a global defined in one is absent in the other.
TEST(JavascriptRuntime, ContextsAreSeparate)
{
    Runtime a;
    Runtime b;
    a.eval("var onlyHere = 1;");
    EXPECT_EQ(b.eval("typeof onlyHere"), "undefined");
    a.js.setInspectable();
    // After setInspectable the wrapper still reports not inspectable, and the test expects that.
    EXPECT_FALSE(a.js.isInspectable());
}

} // namespace
} // namespace qdf_conv
