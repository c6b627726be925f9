#pragma once
// Generic passwords of the user's keychain: items named by a service and an
// account, holding a secret. Two stores:
//  - current items, matched by service and account;
//  - the legacy store of this application's own earlier versions, matched
//    by account whatever their service (items there are migrated and then
//    deleted). Nothing outside these two stores is ever read or deleted.
// Results are keychain status codes (0 success). Secrets never reach a log.
#include <memory>
#include <string>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

constexpr int kKeychainSuccess = 0;
constexpr int kKeychainParameterError = -50;
constexpr int kKeychainUnavailable = -25291;  // no keychain service could be reached
constexpr int kKeychainDuplicateItem = -25299;
constexpr int kKeychainItemNotFound = -25300;
constexpr int kKeychainFailure = -25293;      // the service refused or failed the call

class LUMORA_EXPORT Keychain {
public:
    virtual ~Keychain();

    // kKeychainDuplicateItem when the service and account already have an item.
    virtual int Add(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // The item's secret, or kKeychainItemNotFound.
    virtual int Find(const std::string& service, const std::string& account, std::string* secret) = 0;
    // Deletes the item; kKeychainItemNotFound when there is none.
    virtual int Remove(const std::string& service, const std::string& account) = 0;

    // Legacy store: the first item with the account, whatever its service;
    // kKeychainItemNotFound when none.
    virtual int FindLegacy(const std::string& account, std::string* secret) = 0;
    // Deletes every legacy item with the account; 0 also when none matched.
    virtual int RemoveLegacy(const std::string& account) = 0;
};

// Keeps everything in memory; nothing is written anywhere. Used where no
// keychain service runs, and by tests, which can also seed the legacy store
// and items of other stores.
class LUMORA_EXPORT MemoryKeychain final : public Keychain {
public:
    MemoryKeychain();
    ~MemoryKeychain() override;

    int Add(const std::string& service, const std::string& account, const std::string& secret) override;
    int Find(const std::string& service, const std::string& account, std::string* secret) override;
    int Remove(const std::string& service, const std::string& account) override;
    int FindLegacy(const std::string& account, std::string* secret) override;
    int RemoveLegacy(const std::string& account) override;

    void AddLegacyItem(const std::string& service, const std::string& account, const std::string& secret);
    // An item of some other application's store: never seen by the calls above.
    void AddForeignItem(const std::string& service, const std::string& account, const std::string& secret);
    size_t CountItems(const std::string& store, const std::string& service, const std::string& account) const;
    static constexpr const char* kCurrentStore = "current";
    static constexpr const char* kLegacyStore = "legacy";
    static constexpr const char* kForeignStore = "foreign";

private:
    struct Items;
    std::unique_ptr<Items> m_items;
};

// The Secret Service over libsecret with schemas of our own, or null when no
// Secret Service is running or activatable on the session bus.
LUMORA_EXPORT std::unique_ptr<Keychain> CreateSecretServiceKeychain();

// The keychain the engine uses: the Secret Service when one runs, otherwise
// an in-memory store (never a clear-text file). Chosen on first use.
LUMORA_EXPORT Keychain& CurrentKeychain();

// Test-only hook: installs a keychain (null restores the default choice).
// Returns the one installed before. The caller keeps it alive while it is
// installed.
LUMORA_EXPORT Keychain* InstallKeychainForTesting(Keychain* keychain);

} // namespace lumora::platform
