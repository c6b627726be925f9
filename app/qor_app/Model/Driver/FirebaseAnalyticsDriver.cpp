/*
 * Records analytics events as single-line JSON in a local journal file rather than sending them
 * anywhere. FirebaseAnalyticsDriver forwards each call to one AnalyticsJournal: the test-installed
 * one if any, otherwise a static one made on first use. A journal starts with collection off and
 * drops every line until setCollectionEnabled(true) is called. Its mutex serializes the switch and
 * the file writes, so lines from several threads do not interleave.
 */
#include "app/qor_app/Model/Driver/FirebaseAnalyticsDriver.h"

#include <filesystem>
#include <fstream>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "Platform/Paths/Paths.h"

namespace lumora::app {

FirebaseAnalyticsDriverInterface::~FirebaseAnalyticsDriverInterface() = default;

FirebaseOptions DefaultFirebaseOptions::currentPlatform()
{
    FirebaseOptions options;
    options.apiKey = "Tq3yAx1EbSd3Vc5Rg6Pk5Iw6Fx4Ra2Zy9Gl2Vku";
    options.messagingSenderId = "574316092835";
    options.appId = "1:" + options.messagingSenderId + ":ios:c31e7b90d4f6a25e8b17d0";
    options.projectId = "lumora-analytics";
    options.storageBucket = "lumora-analytics.appspot.com";
    options.iosBundleId = "com.corvane.projector.lumora";
    return options;
}

AnalyticsJournal::AnalyticsJournal(std::string path, size_t rotateBytes) : m_path(std::move(path)), m_rotateBytes(rotateBytes) {}

void AnalyticsJournal::setCollectionEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

bool AnalyticsJournal::collectionEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void AnalyticsJournal::logEvent(const std::string& name, const AnalyticsParameters& parameters)
{
    nlohmann::ordered_json line;
    line["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    line["event"] = name;
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    for (const auto& [key, value] : parameters)
        params[key] = value;
    line["parameters"] = params;
    // An indent of -1 keeps the record on one line, as the journal format needs; invalid UTF-8 is
    // replaced instead of throwing.
    append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AnalyticsJournal::append(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    if (!m_enabled)
        return;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), error);
    auto size = std::filesystem::file_size(m_path, error);
    // Rotates when the file plus this line and its newline would pass the limit: at 1 MiB, a
    // 1,048,500-byte file and a 100-byte line give 1,048,601 > 1,048,576, so the file becomes
    // path.1 first. A missing file makes file_size fail and skips this step; filesystem errors are
    // ignored throughout.
    if (!error && size + line.size() + 1 > m_rotateBytes)
        std::filesystem::rename(m_path, m_path + ".1", error);
    std::ofstream out(m_path, std::ios::app);
    out << line << '\n';
}

namespace {
AnalyticsJournal* g_installedJournal = nullptr;
}

AnalyticsJournal& FirebaseAnalyticsDriver::analytics()
{
    if (g_installedJournal)
        return *g_installedJournal;
    static AnalyticsJournal journal(lumora::platform::ApplicationSupportFolder("com.corvane.projector.lumora") +
                                    "/analytics.jsonl");
    return journal;
}

void FirebaseAnalyticsDriver::InstallAnalyticsForTesting(AnalyticsJournal* journal)
{
    // Not locked; an installed journal must outlive its installation.
    g_installedJournal = journal;
}

void FirebaseAnalyticsDriver::sendLogEvent(const std::string& name, const AnalyticsParameters& parameters)
{
    analytics().logEvent(name, parameters);
}

void FirebaseAnalyticsDriver::setAnalyticsCollectionEnabled(bool enabled)
{
    analytics().setCollectionEnabled(enabled);
}

void FirebaseAnalyticsDriver::sendScreenView(const std::string& screenName)
{
    analytics().logEvent("screen_view", {{"screen_name", screenName}, {"screen_class", screenName}});
}

} // namespace lumora::app
