#pragma once
// Helpers of the session cryptography tests: the crypto peer module
// (tests/peers/session_crypto.py) as a line-oriented child process, and
// crypto providers that hand out one cached key pair (key generation is slow
// under the sanitizers) or make single steps fail.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac/SessionCryptoProvider.h"
#include "support/Hex.h"
#include "support/PeerProcess.h"

namespace session_test {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }
inline std::string Hex(const std::string& text)
{
    return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
inline std::string Hex64(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The crypto peer module as a child process.
class CryptoPeer {
public:
    CryptoPeer() : m_peer("session_crypto.py", {}) { m_peer.waitReady(); }
    ~CryptoPeer() { m_peer.writeLine("QUIT"); }

    // The answer after "OK" (empty for a bare OK); an "ERR" answer fails the
    // test and gives "ERR ...".
    std::string ask(const std::string& line)
    {
        m_peer.writeLine(line);
        const auto answer = m_peer.readLine(std::chrono::seconds(30));
        if (!answer) {
            ADD_FAILURE() << "no answer to " << line.substr(0, 60);
            return "ERR none";
        }
        if (answer->rfind("OK", 0) == 0)
            return answer->size() > 3 ? answer->substr(3) : std::string();
        return *answer;
    }
    // The answer, which must be OK.
    std::string must(const std::string& line)
    {
        std::string answer = ask(line);
        EXPECT_NE(answer.rfind("ERR", 0), 0u) << line.substr(0, 60) << " -> " << answer;
        return answer;
    }
    Bytes mustBytes(const std::string& line) { return lumora::test::FromHex(must(line)); }

private:
    lumora::test::PeerProcess m_peer;
};

// Splits an answer at spaces.
inline std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// Generates one real key pair per test program and hands out references to
// it; each step can be made to fail, and the random source can give zeros.
class TestCryptoProvider : public session_crypto::CryptoProvider {
public:
    bool failRandom = false;
    bool zeroRandom = false;
    bool failKeyGeneration = false;
    int keyGenerations = 0;

    bool randomBytes(unsigned char* out, size_t count) override
    {
        if (failRandom)
            return false;
        if (zeroRandom) {
            std::memset(out, 0, count);
            return true;
        }
        return CryptoProvider::randomBytes(out, count);
    }

    EVP_PKEY* generateRsaKey(unsigned int bits) override
    {
        ++keyGenerations;
        if (failKeyGeneration)
            return nullptr;
        static EVP_PKEY* shared = CryptoProvider::generateRsaKey(bits);
        if (!shared || EVP_PKEY_up_ref(shared) != 1)
            return nullptr;
        return shared;
    }
};

// Installs a provider for the life of the object.
class ScopedProvider {
public:
    explicit ScopedProvider(session_crypto::CryptoProvider* provider)
    {
        session_crypto::InstallCryptoProviderForTesting(provider);
    }
    ~ScopedProvider() { session_crypto::InstallCryptoProviderForTesting(nullptr); }
    ScopedProvider(const ScopedProvider&) = delete;
    ScopedProvider& operator=(const ScopedProvider&) = delete;
};

} // namespace session_test
