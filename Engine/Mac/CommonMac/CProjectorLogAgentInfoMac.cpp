/*
 * Supplies the client identifier, the locale and the upload settings for the projector logs.
 * CProjectorLogAgentInfoPlatform reads the per-user preference plist, creating it with a fresh
 * random identifier when it is absent. It also reads the locale and server variables from the
 * environment. When data is missing or unusable it falls back to kZeroIdentifier or "en_US".
 * CProjectorLogAgentInfoMac owns one platform object and copies its texts into caller buffers of
 * kBufferSize bytes, truncating them to fit.
 */
#include "Engine/Mac/CommonMac/CProjectorLogAgentInfoMac.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <openssl/rand.h>

#include "Platform/Paths/Paths.h"
#include "Platform/Plist/Plist.h"

namespace {

constexpr char kIdentifierKey[] = "ClientIdentifier";

// At most kBufferSize - 1 bytes are copied and a terminator is always written, so a 300-character
// text arrives as its first 239 characters; a null buffer is ignored.
void CopyToBuffer(const std::string& text, char* buffer)
{
    if (!buffer)
        return;
    const size_t length = std::min(text.size(), CProjectorLogAgentInfoMac::kBufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

bool IsPlainLocale(const std::string& text)
{
    // Rejects empty texts, texts over 32 characters and any character other than letters, digits,
    // '_' and '-': "en_US" passes, "de DE" does not.
    if (text.empty() || text.size() > 32)
        return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '_' && c != '-')
            return false;
    return true;
}

bool IsPlainIdentifier(const std::string& text)
{
    // The identifier must fit the buffer with its terminator and hold only letters, digits and
    // '-', which are the characters NewUUID produces.
    if (text.empty() || text.size() >= CProjectorLogAgentInfoMac::kBufferSize)
        return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-')
            return false;
    return true;
}

} // namespace

std::string CProjectorLogAgentInfoPlatform::PreferenceFilePath()
{
    return lumora::platform::HomeFolder() + "/Library/Preferences/com.corvane.projector.Apps.plist";
}

std::string CProjectorLogAgentInfoPlatform::NewUUID()
{
    unsigned char bytes[16];
    // If the random source fails, no identifier is formed and kZeroIdentifier is returned.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return kZeroIdentifier;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Each byte becomes two hex digits, high nibble first. Dashes before bytes 4, 6, 8 and 10 give
    // 36 characters grouped 8-4-4-4-12.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

std::string CProjectorLogAgentInfoPlatform::ClientIdentifier()
{
    namespace fs = std::filesystem;
    using namespace lumora::platform;
    const std::string path = PreferenceFilePath();
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing and is read, not
    // overwritten. A lookup error is tolerated only when it reports the file as absent.
    const fs::file_status status = fs::symlink_status(path, error);
    const bool exists = status.type() != fs::file_type::not_found;
    if (error && exists)
        return kZeroIdentifier;
    if (!exists) {
        const std::string identifier = NewUUID();
        // Nothing is written without a real identifier, so a later run can still create the file.
        if (identifier == kZeroIdentifier)
            return identifier;
        try {
            // Creates any missing parent folders. A failure to create them or to write the file is
            // swallowed.
            fs::create_directories(fs::path(path).parent_path());
            WritePlistFile(path, PlistValue::Dictionary({{kIdentifierKey, PlistValue::String(identifier)}}));
        } catch (const std::exception&) {
            // Not stored: the identifier still names this run's logs.
        }
        return identifier;
    }
    // An unreadable file, or a root that is not a dictionary, gives kZeroIdentifier, and the file
    // is left as it is.
    const std::optional<PlistValue> stored = ReadPlistFile(path);
    if (!stored || stored->type != PlistValue::Type::Dictionary)
        return kZeroIdentifier;
    auto entry = stored->dictionary.find(kIdentifierKey);
    // The value goes into the logs' JSON as it is: only an identifier's
    // characters are taken.
    if (entry == stored->dictionary.end() || entry->second.type != PlistValue::Type::String ||
        !IsPlainIdentifier(entry->second.text))
        return kZeroIdentifier;
    return entry->second.text;
}

HttpUploadSettings CProjectorLogAgentInfoPlatform::UploadSettings()
{
    HttpUploadSettings settings;
    // The environment variable wins, and an empty value counts as unset. The preference file is
    // read only when the variable is absent, and a non-text entry leaves serverHost at its
    // default.
    if (const char* host = std::getenv(kUpdateServerHostVariable); host && *host) {
        settings.serverHost = host;
    } else if (const std::optional<lumora::platform::PlistValue> stored =
                   lumora::platform::ReadPlistFile(PreferenceFilePath());
               stored && stored->type == lumora::platform::PlistValue::Type::Dictionary) {
        auto entry = stored->dictionary.find(kUpdateServerHostKey);
        if (entry != stored->dictionary.end() && entry->second.type == lumora::platform::PlistValue::Type::String)
            settings.serverHost = entry->second.text;
    }
    if (const char* caFile = std::getenv(kUpdateServerCaFileVariable); caFile && *caFile)
        settings.caFile = caFile;
    return settings;
}

std::string CProjectorLogAgentInfoPlatform::LocaleIdentifier()
{
    const char* value = nullptr;
    // Takes the first non-empty value in the priority order LC_ALL, LC_MESSAGES, LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* candidate = std::getenv(name);
        if (candidate && *candidate) {
            value = candidate;
            break;
        }
    }
    if (!value)
        return "en_US";
    std::string text(value);
    // Cuts off the codeset and modifier, so "de_DE.UTF-8@euro" becomes "de_DE". With neither
    // present, find_first_of gives npos and the whole text is kept.
    text = text.substr(0, text.find_first_of(".@"));
    if (text == "C" || text == "POSIX" || !IsPlainLocale(text))
        return "en_US";
    return text;
}

// Each object owns its own helper and nothing is cached, so every getUUID reads the preference
// file again.
CProjectorLogAgentInfoMac::CProjectorLogAgentInfoMac() : m_pPlatform(std::make_unique<CProjectorLogAgentInfoPlatform>())
{
}

CProjectorLogAgentInfoMac::~CProjectorLogAgentInfoMac() = default;

void CProjectorLogAgentInfoMac::getUUID(char* buffer)
{
    CopyToBuffer(m_pPlatform->ClientIdentifier(), buffer);
}

void CProjectorLogAgentInfoMac::getLocale(char* buffer)
{
    CopyToBuffer(m_pPlatform->LocaleIdentifier(), buffer);
}
