/*
 * Runs the presentation scripts in a JavascriptRuntimeWrapper and turns presentation JSON plus
 * images into the bytes of a presentation file. Before each conversion, _loadScript checks the
 * context for the Qdf2Conv global and loads every script asset if it is missing, then routes the
 * scripts' "jslog" messages into the log. convert calls Qdf2Conv.generate, runs pending jobs and
 * waits for its promise. It then takes the result either as raw bytes or as Base64 text to decode.
 */
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"

#include "common/Exceptions.h"
#include "common/Log.h"
#include "presentation/library/pptxgenjs/Base64Decode.h"

#include <optional>

namespace qdf_conv {
namespace {

constexpr const char* kSourceUrl = "script.js";
constexpr const char* kLoadedCheck = "(typeof Qdf2Conv !== 'undefined' && Qdf2Conv !== null)";
constexpr const char* kGenerateFunction = "Qdf2Conv.generate";

// Compares the text against name() of each of the five levels; an unknown name gives nothing,
// which sends the message to the warning branch below.
std::optional<LogLevel> levelNamed(const std::string& name)
{
    for (LogLevel level : {LogLevel::verbose, LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}) {
        if (qdf_conv::name(level) == name) {
            return level;
        }
    }
    return std::nullopt;
}

// One "jslog" message into the log. A message without a known level or a
// text message is logged as a warning about itself rather than dropped.
void logScriptMessage(const Json& message)
{
    // The pointers stay null when the message is not an object or lacks the key, so a bare string
    // or array message still gets logged as a warning.
    const Json* level = message.is_object() && message.contains("level") ? &message["level"] : nullptr;
    const Json* text = message.is_object() && message.contains("message") ? &message["message"] : nullptr;
    std::optional<LogLevel> found = level && level->is_string() ? levelNamed(level->get<std::string>()) : std::nullopt;
    if (!found || !text || !text->is_string()) {
        Json data = Json::object();
        data["message"] = message;
        Log::warn("Script log message in an unknown form.", data);
        return;
    }
    std::optional<Json> data;
    // Data that is present but not an object is dropped, while the message itself is still logged.
    if (message.contains("data") && message["data"].is_object()) {
        data = message["data"];
    }
    Log::log(*found, text->get<std::string>(), data);
}

} // namespace

// Puts a comma before each digit that has a multiple of three digits from it to the end; 1234567
// gets commas before '2' (6 left) and '5' (3 left), giving 1,234,567, and i > 0 keeps 123456 from
// starting with a comma.
std::string formatThousands(uint64_t value)
{
    std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

PptxGenWithJsRuntime::PptxGenWithJsRuntime(std::shared_ptr<JavascriptRuntimeWrapper> runtime,
                                           std::shared_ptr<ScriptAssetSource> assets)
    : m_runtime(std::move(runtime)), m_assets(std::move(assets))
{
}

void PptxGenWithJsRuntime::init() { _loadScript(); }

void PptxGenWithJsRuntime::_loadScript()
{
    // Whether the scripts are there is read from the context itself, so a
    // context left half-loaded by a failed script gets all four again.
    const JsEvalResult loaded = m_runtime->evaluateAsync(kLoadedCheck, std::string(kSourceUrl));
    // Only the exact text "true" counts as loaded; an error or any other result loads the assets.
    if (!loaded.isError && loaded.stringResult == "true") {
        Log::debug("loaded JavaScipt files.");
        return;
    }
    Log::debug("Start loading scripts.");
    for (const char* assetPath : kScriptAssetPaths) {
        const std::string script = m_assets->read(assetPath);
        const JsEvalResult result = m_runtime->evaluateAsync(script);
        if (result.isError) {
            Json data = Json::object();
            data["result"] = result.stringResult;
            Log::error("Runtime threw an error while loading the script.", data);
            throw LibraryInitializeException();
        }
        Json data = Json::object();
        data["filename"] = assetPath;
        Log::debug("loaded JavaScript file.", data);
    }
    Log::debug("Finish loading the script.");
    // The handler is registered only when this call loaded the scripts; the early return leaves
    // whichever handler is already set.
    m_runtime->onMessage(&logScriptMessage);
}

std::vector<uint8_t> PptxGenWithJsRuntime::convert(const std::string& presentationJson,
                                                   const std::vector<ScriptBinary>& images)
{
    // This runs on every conversion, so a load failure can also surface here as
    // LibraryInitializeException.
    _loadScript();
    Log::debug("Presentation JSON size: " + formatThousands(presentationJson.size()) + " bytes.");

    // The JSON text is parsed inside the context and handed to generate as a
    // value, never spliced into script source; the images follow as binaries.
    JsEvalResult result = m_runtime->evaluateCallWithJson(kGenerateFunction, presentationJson, images,
                                                          std::string(kSourceUrl));
    // handlePromise keeps running jobs and timers until the promise settles. A rejection or a
    // stall throws a JsPromiseException subclass, which is not caught here.
    m_runtime->executePendingJob();
    result = m_runtime->handlePromise(std::move(result), PromiseValueForm::bytesOrJsonText);
    // This is reached for a synchronous throw or JSON that does not parse, since rejections throw
    // instead.
    if (result.isError) {
        Json data = Json::object();
        data["result"] = result.stringResult;
        Log::error("Runtime threw an error while process the script.", data);
        throw LibraryProcessException();
    }

    std::vector<uint8_t> bytes;
    if (std::optional<std::vector<uint8_t>> binary = m_runtime->bytesOf(result.rawResult)) {
        bytes = std::move(*binary);
        // The size the Base64 text of these bytes has, so the log reads the
        // same whichever way the archive left the script.
        Json sizeData = Json::object();
        // Base64 length rounded up to whole four-character groups: 10 bytes give (12 / 3) * 4 =
        // 16.
        sizeData["size"] = (bytes.size() + 2) / 3 * 4;
        Log::debug("get base64 result.", sizeData);
    } else {
        std::string text = std::move(result.stringResult);
        // A fulfilled string arrives as JSON text with its surrounding quotes, which are removed
        // before decoding.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            text = text.substr(1, text.size() - 2);
        }
        Json sizeData = Json::object();
        sizeData["size"] = text.size();
        Log::debug("get base64 result.", sizeData);
        bytes = base64Decode(text);
    }
    Log::debug("Presentation file size: " + formatThousands(bytes.size()) + " bytes.");
    return bytes;
}

// Each call makes a new context with the system clock.
std::shared_ptr<JavascriptRuntimeWrapper> getRuntime() { return std::make_shared<JavascriptRuntimeWrapper>(); }

std::shared_ptr<PptxGenWithJsRuntime> getPptxgenjs(std::shared_ptr<JavascriptRuntimeWrapper> runtime,
                                                   std::shared_ptr<ScriptAssetSource> assets)
{
    auto host = std::make_shared<PptxGenWithJsRuntime>(runtime, std::move(assets));
    Log::debug("Created the script host PptxGenWithJsRuntime.");
    runtime->setInspectable();
    return host;
}

} // namespace qdf_conv
