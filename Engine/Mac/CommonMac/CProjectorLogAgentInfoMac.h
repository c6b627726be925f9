#pragma once
// This computer's identity in the projector logs: a client identifier kept in
// a preference file under the home folder, and the locale's identifier; and
// where the logs go: the update server set in the same preference file.
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "Engine/common/HttpUploadSettings.h"

// The platform side: reads and writes the preference file and the locale.
class LUMORA_EXPORT CProjectorLogAgentInfoPlatform {
public:
    // <home>/Library/Preferences/com.corvane.projector.Apps.plist
    static std::string PreferenceFilePath();
    // The stored identifier; a new one is made and stored when the file does
    // not exist. The zero identifier when the file cannot be read or lacks
    // the key.
    std::string ClientIdentifier();
    // "en_US" from LC_ALL, LC_MESSAGES or LANG (first set), without codeset
    // or modifier; "en_US" for C, POSIX, nothing or an unusual text.
    std::string LocaleIdentifier();
    // A random version-4 UUID in upper-case text.
    static std::string NewUUID();
    // The uploader's settings: the update server's host ("name" or
    // "name:port") from $LUMORA_UPDATE_SERVER_HOST when set, else from the
    // preference file's UpdateServerHost text; without either no host (and
    // nothing is uploaded). Extra certificates to trust come from
    // $LUMORA_UPDATE_SERVER_CA_FILE only, for a test server.
    HttpUploadSettings UploadSettings();

    static constexpr const char* kUpdateServerHostKey = "UpdateServerHost";
    static constexpr const char* kUpdateServerHostVariable = "LUMORA_UPDATE_SERVER_HOST";
    static constexpr const char* kUpdateServerCaFileVariable = "LUMORA_UPDATE_SERVER_CA_FILE";

    static constexpr const char* kZeroIdentifier = "00000000-0000-0000-0000-000000000000";
};

class LUMORA_EXPORT CProjectorLogAgentInfoMac {
public:
    static constexpr size_t kBufferSize = 240;

    CProjectorLogAgentInfoMac();
    ~CProjectorLogAgentInfoMac();

    // Each fills a caller's buffer of kBufferSize bytes (NUL-terminated).
    void getUUID(char* buffer);
    void getLocale(char* buffer);

private:
    std::unique_ptr<CProjectorLogAgentInfoPlatform> m_pPlatform;
};
