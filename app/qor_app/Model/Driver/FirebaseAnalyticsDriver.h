#pragma once
// The analytics client. There is no client library of the analytics service
// on this platform: events and screen views go, while collection is on, as
// JSON lines into a local journal in the application-support folder (rotated
// at 1 MiB, one old file kept). Nothing is sent over the network.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The ordered parameters of one event.
using AnalyticsParameters = std::vector<std::pair<std::string, std::string>>;

// The service options, handed to the service when it starts. They are
// settings whose defaults are the documented values; never logged.
struct LUMORA_EXPORT FirebaseOptions {
    std::string apiKey;
    std::string appId;
    std::string messagingSenderId;
    std::string projectId;
    std::string storageBucket;
    std::string iosBundleId;
};

struct LUMORA_EXPORT DefaultFirebaseOptions {
    static FirebaseOptions currentPlatform();
};

// The shared client ("analytics"): the collection switch and the journal.
class LUMORA_EXPORT AnalyticsJournal {
public:
    explicit AnalyticsJournal(std::string path, size_t rotateBytes = 1024 * 1024);
    void setCollectionEnabled(bool enabled);
    bool collectionEnabled() const;
    void logEvent(const std::string& name, const AnalyticsParameters& parameters);
    const std::string& path() const { return m_path; }

private:
    void append(const std::string& line);
    mutable std::mutex m_mutex;
    std::string m_path;
    size_t m_rotateBytes;
    bool m_enabled = false;
};

class LUMORA_EXPORT FirebaseAnalyticsDriverInterface {
public:
    virtual ~FirebaseAnalyticsDriverInterface();
    virtual void sendLogEvent(const std::string& name, const AnalyticsParameters& parameters) = 0;
    virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual void sendScreenView(const std::string& screenName) = 0;
};

class LUMORA_EXPORT FirebaseAnalyticsDriver final : public FirebaseAnalyticsDriverInterface {
public:
    // The class-wide client, taken on first use (the journal in the
    // application-support folder).
    static AnalyticsJournal& analytics();
    // Test-only hook: null restores the default client.
    static void InstallAnalyticsForTesting(AnalyticsJournal* journal);

    void sendLogEvent(const std::string& name, const AnalyticsParameters& parameters) override;
    void setAnalyticsCollectionEnabled(bool enabled) override;
    void sendScreenView(const std::string& screenName) override;
};

} // namespace lumora::app
