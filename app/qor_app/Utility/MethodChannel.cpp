/*
 * Channel calls answered synchronously by one process-wide host. invoke() copies the installed
 * host pointer, asks it to handle the channel and method, and turns the reply into the returned
 * value or a thrown exception. The text of each exception follows the form described in the
 * header.
 */
#include "app/qor_app/Utility/MethodChannel.h"

namespace lumora::app {

namespace {

std::shared_ptr<MethodChannelHost> g_host;

} // namespace

PlatformException::PlatformException(QString code, QString message)
    : AppException("PlatformException(" + code.toStdString() + ", " + message.toStdString() + ", null, null)"),
      m_code(std::move(code)), m_message(std::move(message))
{
}

MissingPluginException::MissingPluginException(const QString& channel, const QString& method)
    : AppException("MissingPluginException(No implementation found for method " + method.toStdString() +
                   " on channel " + channel.toStdString() + ")")
{
}

MethodChannelHost::~MethodChannelHost() = default;

void InstallMethodChannelHost(std::shared_ptr<MethodChannelHost> host) { g_host = std::move(host); }

std::shared_ptr<MethodChannelHost> CurrentMethodChannelHost() { return g_host; }

Task<QVariant> MethodChannel::invoke(QString method, QVariantMap arguments) const
{
    // The local copy of the shared pointer keeps the host alive for this call even if another host
    // is installed while it runs.
    auto host = g_host;
    const QString channel = m_name;
    std::optional<ChannelReply> reply;
    if (host)
        reply = host->handle(channel, method, arguments);
    // No installed host and a host that returns nothing both end as MissingPluginException.
    if (!reply)
        throw MissingPluginException(channel, method);
    if (auto* error = std::get_if<ChannelError>(&*reply))
        throw PlatformException(error->code, error->message);
    co_return std::get<QVariant>(*reply);
}

} // namespace lumora::app
