/*
 * Routes IPv4 name lookups through one process-wide resolver: either the system one built on
 * getaddrinfo, or one a test installs, such as the table-backed fake that records each query under
 * its mutex. CurrentNameResolver reads the installed pointer atomically on every call, so a swap
 * takes effect from the next lookup.
 */
#include "Platform/Network/NameResolver.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netdb.h>

namespace lumora::platform {

NameResolver::~NameResolver() = default;

bool SystemNameResolver::ResolveIPv4(const char* name, sockaddr_in* out)
{
    if (!name || !out)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    // Service "0" gives port 0 in the address. Only the first result is examined, and a short or
    // non-IPv4 first result gives false.
    if (getaddrinfo(name, "0", &hints, &result) != 0 || !result)
        return false;
    bool found = false;
    if (result->ai_addr && result->ai_addrlen >= sizeof(sockaddr_in) && result->ai_family == AF_INET) {
        std::memcpy(out, result->ai_addr, sizeof(sockaddr_in));
        found = true;
    }
    freeaddrinfo(result);
    return found;
}

void FakeNameResolver::Add(const std::string& name, const std::string& ipv4)
{
    in_addr address{};
    if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table[name] = address;
}

bool FakeNameResolver::ResolveIPv4(const char* name, sockaddr_in* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every call is recorded, with a null name stored as an empty text, before the argument check,
    // so tests also see rejected lookups.
    m_queries.emplace_back(name ? name : "");
    if (!name || !out)
        return false;
    auto found = m_table.find(name);
    if (found == m_table.end())
        return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_addr = found->second;
    return true;
}

std::vector<std::string> FakeNameResolver::Queries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
}

namespace {

SystemNameResolver g_systemResolver;
std::atomic<NameResolver*> g_installedResolver{nullptr};

} // namespace

NameResolver& CurrentNameResolver()
{
    NameResolver* installed = g_installedResolver.load(std::memory_order_acquire);
    return installed ? *installed : g_systemResolver;
}

NameResolver* InstallNameResolverForTesting(NameResolver* resolver)
{
    return g_installedResolver.exchange(resolver, std::memory_order_acq_rel);
}

} // namespace lumora::platform
