// The name-resolution seam: the installed resolver answers, the fake from its
// table only; the system backend is only given numeric addresses here, which
// it answers without asking any name server.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "Platform/Network/NameResolver.h"
#include "support/ScopedTestHook.h"

using lumora::platform::CurrentNameResolver;
using lumora::platform::FakeNameResolver;
using lumora::platform::InstallNameResolverForTesting;
using lumora::platform::SystemNameResolver;

namespace {

// Formats the IPv4 address in dotted form; the buffer starts zeroed, so if inet_ntop fails the
// result is an empty string rather than leftover bytes.
std::string Text(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

TEST(NameResolver, FakeAnswersFromItsTableAndRecordsEveryQuery)
{
    FakeNameResolver fake;
    fake.Add("PJ-ROOM-1", "127.0.0.7");
    fake.Add("PJ-BAD", "not an address");
    {
        lumora::test::ScopedTestHook installed(InstallNameResolverForTesting, &fake);
        struct Case {
            const char* name;
            const char* expected; // null: does not resolve
        };
        // Lookup in the fake is by exact text: the lower-case "pj-room-1" misses although
        // "PJ-ROOM-1" is in the table, and an entry whose address does not parse does not resolve
        // either.
        for (const Case c : {Case{"PJ-ROOM-1", "127.0.0.7"}, Case{"PJ-BAD", nullptr}, Case{"pj-room-1", nullptr}}) {
            sockaddr_in address{};
            const bool resolved = CurrentNameResolver().ResolveIPv4(c.name, &address);
            EXPECT_EQ(resolved, c.expected != nullptr) << c.name;
            if (c.expected) {
                EXPECT_EQ(address.sin_family, AF_INET);
                EXPECT_EQ(Text(address), c.expected);
                // Only the address is filled in; the port stays zero.
                EXPECT_EQ(address.sin_port, 0);
            }
        }
        // A null name, with a null output, fails and is still recorded, as an empty query, as the
        // next check shows.
        EXPECT_FALSE(CurrentNameResolver().ResolveIPv4(nullptr, nullptr));
        EXPECT_EQ(fake.Queries(), (std::vector<std::string>{"PJ-ROOM-1", "PJ-BAD", "pj-room-1", ""}));
    }
    // Once the hook goes out of scope the fake is no longer the installed resolver.
    EXPECT_NE(&CurrentNameResolver(), static_cast<lumora::platform::NameResolver*>(&fake));
}

TEST(NameResolver, SystemBackendResolvesANumericAddress)
{
    SystemNameResolver system;
    sockaddr_in address{};
    ASSERT_TRUE(system.ResolveIPv4("127.0.0.9", &address));
    EXPECT_EQ(Text(address), "127.0.0.9");
    EXPECT_FALSE(system.ResolveIPv4(nullptr, &address));
}

} // namespace
