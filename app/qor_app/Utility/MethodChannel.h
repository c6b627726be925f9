#pragma once
// Message channels to the runner application: a method call by name with
// named arguments, answered with a value or with an error {code, message}.
// The runner answers them in process through the installed host.
#include <memory>
#include <optional>
#include <variant>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/AppException.h"
#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

struct ChannelError {
    QString code;
    QString message;
};

// An error reply of the runner. Text form:
// "PlatformException(<code>, <message>, null, null)".
class LUMORA_EXPORT PlatformException : public AppException {
public:
    PlatformException(QString code, QString message);
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// No host, or the host does not implement the channel or method.
class LUMORA_EXPORT MissingPluginException : public AppException {
public:
    MissingPluginException(const QString& channel, const QString& method);
};

using ChannelReply = std::variant<QVariant, ChannelError>;

class LUMORA_EXPORT MethodChannelHost {
public:
    virtual ~MethodChannelHost();
    // Nothing when the channel or the method is not implemented.
    virtual std::optional<ChannelReply> handle(const QString& channel, const QString& method,
                                               const QVariantMap& arguments) = 0;
};

// The host that answers the application's channels (the runner's, or a
// test's); null: no runner answers.
LUMORA_EXPORT void InstallMethodChannelHost(std::shared_ptr<MethodChannelHost> host);
LUMORA_EXPORT std::shared_ptr<MethodChannelHost> CurrentMethodChannelHost();

class LUMORA_EXPORT MethodChannel {
public:
    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    const QString& name() const { return m_name; }
    // The reply's value; throws PlatformException for an error reply and
    // MissingPluginException when nobody answers the method.
    Task<QVariant> invoke(QString method, QVariantMap arguments = {}) const;

private:
    QString m_name;
};

// The runner's channels and their methods.
namespace channels {
inline constexpr const char* kPlist = "com.corvane.projector.lumora/plist";
inline constexpr const char* kIsAppRunning = "com.corvane.projector.lumora/isAppRunning";
inline constexpr const char* kAppWindowState = "com.corvane.projector.app_window_state";
inline constexpr const char* kWindowControl = "com.corvane.window_control";
} // namespace channels

} // namespace lumora::app
