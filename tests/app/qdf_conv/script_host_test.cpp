// The script host over a real JavaScriptCore context, with small stand-in
// scripts in place of the bundled libraries.
#include "presentation/library/pptxgenjs/Base64Decode.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"

#include "LogCapture.h"
#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <map>

namespace qdf_conv {
namespace {

using test::LogCapture;

// Serves scripts from a map by asset path and counts every read, including failed ones; an unknown
// path throws ScriptAssetReadError.
class FakeAssets final : public ScriptAssetSource {
public:
    std::map<std::string, std::string> scripts;
    int reads = 0;

    std::string read(const std::string& assetPath) override
    {
        ++reads;
        auto found = scripts.find(assetPath);
        if (found == scripts.end()) {
            throw ScriptAssetReadError("no asset " + assetPath);
        }
        return found->second;
    }
};

// The first script counts its runs in globalThis.firstLoads, the next two set flags, and the
// fourth defines Qdf2Conv.generate with the given body, so tests can see which scripts ran and how
// often.
std::shared_ptr<FakeAssets> assetsWithGenerate(const std::string& generateBody)
{
    auto assets = std::make_shared<FakeAssets>();
    // Only the first four entries of kScriptAssetPaths are filled.
    assets->scripts[kScriptAssetPaths[0]] = "globalThis.firstLoads = (globalThis.firstLoads || 0) + 1;";
    assets->scripts[kScriptAssetPaths[1]] = "globalThis.secondLoaded = true;";
    assets->scripts[kScriptAssetPaths[2]] = "globalThis.thirdLoaded = true;";
    assets->scripts[kScriptAssetPaths[3]] = "var Qdf2Conv = { generate: function (presentation) { " + generateBody + " } };";
    return assets;
}

struct Host {
    // Members are initialized in declaration order, assets first; the host's initializer reads
    // this->assets because the parameter has already been moved from.
    explicit Host(std::shared_ptr<FakeAssets> assets) : assets(std::move(assets)), runtime(getRuntime()),
                                                         host(getPptxgenjs(runtime, this->assets)) {}
    // Runs script in the same context the host uses and returns its result as text, so tests can
    // read globals the loaded scripts left behind.
    std::string eval(const std::string& script) { return runtime->evaluateAsync(script).stringResult; }

    std::shared_ptr<FakeAssets> assets;
    std::shared_ptr<JavascriptRuntimeWrapper> runtime;
    std::shared_ptr<PptxGenWithJsRuntime> host;
};

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ScriptHost, FactoryClosesTheContextToDebuggers)
{
    Host h(assetsWithGenerate("return '';"));
    EXPECT_FALSE(h.runtime->isInspectable());
}

TEST(ScriptHost, SecondInitFindsTheScriptsLoaded)
{
    Host h(assetsWithGenerate("return '';"));
    LogCapture log;
    // The first init logs a start line, one line per script read, and a finish line.
    h.host->init();
    EXPECT_EQ(log.messages("Qdf2Convert.Debug"),
              (std::vector<std::string>{"Start loading scripts.", "loaded JavaScript file.", "loaded JavaScript file.",
                                        "loaded JavaScript file.", "loaded JavaScript file.", "Finish loading the script."}));
    // Record 1 is the first "loaded" line; its filename is the first asset path, showing the
    // scripts load in array order.
    EXPECT_EQ(Json::parse(log.named("Qdf2Convert.Debug")[1].text)["data"]["filename"], kScriptAssetPaths[0]);
    log.clear();
    // A second init logs a single line and reads nothing: firstLoads stays 1 and the read count
    // stays 4.
    h.host->init();
    EXPECT_EQ(log.messages("Qdf2Convert.Debug"), std::vector<std::string>{"loaded JavaScipt files."});
    EXPECT_EQ(h.eval("firstLoads"), "1");
    EXPECT_EQ(h.assets->reads, 4);
}

TEST(ScriptHost, ConvertWithoutInitLoadsFirst)
{
    Host h(assetsWithGenerate("return 'QUJD';"));
    // convert loads the scripts itself when init has not run; the test expects 'QUJD' to decode to
    // "ABC".
    EXPECT_EQ(h.host->convert("{\"slides\":[]}"), bytesOf("ABC"));
    EXPECT_EQ(h.eval("firstLoads"), "1");
}

TEST(ScriptHost, FailingThirdScriptLeavesTheFirstTwoAndTheNextInitReloadsAll)
{
    auto assets = assetsWithGenerate("return '';");
    const std::string third = assets->scripts[kScriptAssetPaths[2]];
    assets->scripts[kScriptAssetPaths[2]] = "throw new Error('third script broken');";
    Host h(assets);
    LogCapture log;
    // The third script's throw becomes LibraryInitializeException, but the first two scripts have
    // already run and their globals remain.
    EXPECT_THROW(h.host->init(), LibraryInitializeException);
    EXPECT_EQ(h.eval("firstLoads"), "1");
    EXPECT_EQ(h.eval("secondLoaded"), "true");
    EXPECT_EQ(h.eval("typeof Qdf2Conv"), "undefined");
    const auto errors = log.named("Qdf2Convert.Error");
    ASSERT_EQ(errors.size(), 1u);
    // The error record carries the script's error text under data.result.
    EXPECT_EQ(errors[0].text,
              R"({"message":"Runtime threw an error while loading the script.","data":{"result":"Error: third script broken"}})");

    // With the third script restored, the next init starts again from the first script, so
    // firstLoads becomes 2: the failed init left nothing marked as loaded.
    assets->scripts[kScriptAssetPaths[2]] = third;
    h.host->init();
    EXPECT_EQ(h.eval("firstLoads"), "2");
    EXPECT_EQ(h.eval("typeof Qdf2Conv"), "object");
}

TEST(ScriptHost, UnreadableAssetPropagatesUnchanged)
{
    auto assets = assetsWithGenerate("return '';");
    // Removing the second asset makes its read throw; init lets that exception out as it is
    // instead of wrapping it in LibraryInitializeException.
    assets->scripts.erase(kScriptAssetPaths[1]);
    Host h(assets);
    EXPECT_THROW(h.host->init(), ScriptAssetReadError);
}

TEST(ScriptHost, GenerateReceivesTheJsonAsAnObject)
{
    // The argument arrives parsed; the result shows what generate saw.
    Host h(assetsWithGenerate(
        "return Promise.resolve(typeof presentation === 'object' && presentation.slides.length === 2 ? 'T0s=' : '');"));
    LogCapture log;
    // The JSON text is 31 characters long, which the first debug line reports; generate returns
    // 'T0s=', which decodes to the 2 bytes "OK".
    EXPECT_EQ(h.host->convert(R"({"slides":[{},{}],"options":{}})"), bytesOf("OK"));
    const auto debug = log.messages("Qdf2Convert.Debug");
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Presentation JSON size: 31 bytes."), debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Presentation file size: 2 bytes."), debug.end());
    // Assumes the Debug records line up with the messages list, so index size minus 2 holds the
    // size of the returned Base64 text, 4, before decoding.
    EXPECT_EQ(Json::parse(log.named("Qdf2Convert.Debug")[debug.size() - 2].text)["data"]["size"], 4);
    // The argument does not stay reachable from the global object.
    EXPECT_EQ(h.eval("Object.getOwnPropertyNames(globalThis).filter(function (n) { return n.indexOf('qdf2') >= 0; }).length"), "0");
}

struct ResultCase {
    const char* name;
    const char* generateBody;
    // An empty optional means convert must throw Base64DecodeError.
    std::optional<std::string> bytes;   // nothing: Base64 decoding fails
};

TEST(ScriptHost, ResultTextTable)
{
    // A result with a quote at both ends loses one quote at each end, while a quote at one end
    // only stays and makes decoding fail. Empty text decodes to no bytes, 'QUI=' to "AB", and
    // undefined does not decode. The timer and microtask cases settle because the host runs those
    // queues while it waits on the promise.
    const std::vector<ResultCase> cases = {
        {"promise of text comes back quoted", "return Promise.resolve('QUJD');", "ABC"},
        {"plain text has no quotes", "return 'QUJD';", "ABC"},
        {"quotes at both ends are stripped once", "return '\"QUJD\"';", "ABC"},
        {"leading quote only stays and fails", "return '\"QUJD';", std::nullopt},
        {"trailing quote only stays and fails", "return 'QUJD\"';", std::nullopt},
        {"empty text gives no bytes", "return '';", ""},
        {"empty text through a promise", "return Promise.resolve('');", ""},
        {"padding", "return Promise.resolve('QUI=');", "AB"},
        {"not Base64", "return Promise.resolve('@@@@');", std::nullopt},
        {"undefined resolution is not Base64", "return Promise.resolve(undefined);", std::nullopt},
        {"zero-delay timer settles without waiting",
         "return new Promise(function (resolve) { setTimeout(function () { resolve('QUJD'); }, 0); });", "ABC"},
        {"immediate and microtask",
         "return new Promise(function (resolve) { setImmediate(function () { queueMicrotask(function () { resolve('QUJD'); }); }); });",
         "ABC"},
    };
    for (const ResultCase& c : cases) {
        // A fresh host per case, so globals from one generate body cannot reach the next.
        Host h(assetsWithGenerate(c.generateBody));
        if (c.bytes) {
            EXPECT_EQ(h.host->convert("{}"), bytesOf(*c.bytes)) << c.name;
        } else {
            EXPECT_THROW(h.host->convert("{}"), Base64DecodeError) << c.name;
        }
    }
}

TEST(ScriptHost, ThrowingGenerateIsAProcessFailure)
{
    // A throw inside generate and a call to an undefined function both become
    // LibraryProcessException with exactly one error record.
    const std::vector<std::string> bodies = {"throw new TypeError('bad presentation');", "return Qdf2Conv.missing();"};
    for (const std::string& body : bodies) {
        Host h(assetsWithGenerate(body));
        LogCapture log;
        EXPECT_THROW(h.host->convert("{}"), LibraryProcessException) << body;
        ASSERT_EQ(log.messages("Qdf2Convert.Error"),
                  std::vector<std::string>{"Runtime threw an error while process the script."}) << body;
    }

    // A Qdf2Conv with no generate fails with a TypeError when called, and that name appears in the
    // error record.
    auto withoutGenerate = assetsWithGenerate("");
    withoutGenerate->scripts[kScriptAssetPaths[3]] = "var Qdf2Conv = {};";
    Host h(withoutGenerate);
    LogCapture log;
    EXPECT_THROW(h.host->convert("{}"), LibraryProcessException);
    EXPECT_NE(log.named("Qdf2Convert.Error").at(0).text.find("TypeError"), std::string::npos);
}

// A rejected promise is neither wrapped nor logged: the caller gets JsPromiseRejectedException
// with the rejection's text.
TEST(ScriptHost, RejectedPromisePropagatesUnchangedWithoutLog)
{
    Host h(assetsWithGenerate("return Promise.reject(new RangeError('no room'));"));
    LogCapture log;
    try {
        h.host->convert("{}");
        ADD_FAILURE() << "the rejection must propagate";
    } catch (const JsPromiseRejectedException& error) {
        EXPECT_STREQ(error.what(), "RangeError: no room");
    }
    EXPECT_TRUE(log.named("Qdf2Convert.Error").empty());
}

TEST(ScriptHost, PromiseThatNothingCanSettleFailsInsteadOfSpinning)
{
    // A promise that nothing queued can settle must throw JsPromiseStalledException rather than
    // leave convert waiting.
    Host h(assetsWithGenerate("return new Promise(function () {});"));
    EXPECT_THROW(h.host->convert("{}"), JsPromiseStalledException);
}

TEST(ScriptHost, JslogMessagesBecomeLogRecords)
{
    // Only 'jslog' messages become records. warn goes to the Warn logger, info to Info with its
    // data, and an unknown level turns into a Warn record about the unknown form. A message on
    // another channel writes nothing, even though it claims error level.
    Host h(assetsWithGenerate(
        "sendMessage('jslog', JSON.stringify({level: 'warn', message: 'careful', data: null}));"
        "sendMessage('jslog', JSON.stringify({level: 'info', message: 'with data', data: {pages: 2}}));"
        "sendMessage('jslog', JSON.stringify({level: 'loud', message: 'odd level', data: null}));"
        "sendMessage('other', JSON.stringify({level: 'error', message: 'not ours', data: null}));"
        "return '';"));
    // init runs first, so its loading records fall before the capture starts.
    h.host->init();
    LogCapture log;
    h.host->convert("{}");
    const auto warnings = log.named("Qdf2Convert.Warn");
    ASSERT_EQ(warnings.size(), 2u);
    // A null data field is left out of the record.
    EXPECT_EQ(warnings[0].text, R"({"message":"careful"})");
    EXPECT_EQ(Json::parse(warnings[1].text)["message"], "Script log message in an unknown form.");
    ASSERT_EQ(log.named("Qdf2Convert.Info").size(), 1u);
    EXPECT_EQ(log.named("Qdf2Convert.Info")[0].text, R"({"message":"with data","data":{"pages":2}})");
    EXPECT_TRUE(log.named("Qdf2Convert.Error").empty());
}

TEST(ScriptHost, ThousandsGrouping)
{
    // A comma goes before every group of three digits counted from the right: 999 has none and
    // 1000 gets its first.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatThousands(value), text);
    }
}

TEST(Base64Decode, StrictStandardAlphabet)
{
    EXPECT_EQ(base64Decode(""), std::vector<uint8_t>{});
    EXPECT_EQ(base64Decode("QUJD"), bytesOf("ABC"));
    EXPECT_EQ(base64Decode("QQ=="), bytesOf("A"));
    EXPECT_EQ(base64Decode("+/+/"), (std::vector<uint8_t>{0xFB, 0xFF, 0xBF}));
    // Refused: a length that is not a multiple of four, padding inside a group, three padding
    // characters, padding after a full group, a newline, the URL-safe characters, and data after a
    // padded group.
    for (const char* bad : {"QUJ", "QU=D", "Q===", "QUJD=", "QUJ\n", "-_-_", "QQ==QUJD"}) {
        EXPECT_THROW(base64Decode(bad), Base64DecodeError) << bad;
    }
}

} // namespace
} // namespace qdf_conv
