#pragma once
// Name resolution seam: every host-name lookup of the engine goes through the
// installed resolver, so tests answer from a table and never send a DNS query.
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

class LUMORA_EXPORT NameResolver {
public:
    virtual ~NameResolver();
    // The first IPv4 address of a host name (port 0); false when it does not resolve.
    virtual bool ResolveIPv4(const char* name, sockaddr_in* out) = 0;
};

// The system resolver (getaddrinfo, IPv4 only, service "0").
class LUMORA_EXPORT SystemNameResolver final : public NameResolver {
public:
    bool ResolveIPv4(const char* name, sockaddr_in* out) override;
};

// Answers from a table of names and dotted IPv4 texts; remembers every query.
class LUMORA_EXPORT FakeNameResolver final : public NameResolver {
public:
    void Add(const std::string& name, const std::string& ipv4);
    bool ResolveIPv4(const char* name, sockaddr_in* out) override;
    std::vector<std::string> Queries() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, in_addr> m_table;
    std::vector<std::string> m_queries;
};

// The resolver the engine uses now.
LUMORA_EXPORT NameResolver& CurrentNameResolver();

// Test-only hook: installs a resolver (null restores the system one). Returns the
// one installed before. The caller keeps it alive while it is installed.
LUMORA_EXPORT NameResolver* InstallNameResolverForTesting(NameResolver* resolver);

} // namespace lumora::platform
