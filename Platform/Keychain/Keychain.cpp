/*
 * Provides the in-memory keychain and the choice of the process-wide keychain. MemoryKeychain
 * keeps every item, tagged with its store name, in one vector behind a mutex: current-store calls
 * match store, service and account, legacy calls match store and account, and foreign items are
 * only counted. CurrentKeychain returns an installed test keychain when there is one, else a
 * default built once.
 */
#include "Platform/Keychain/Keychain.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace lumora::platform {

Keychain::~Keychain() = default;

struct MemoryKeychain::Items {
    struct Item {
        std::string store, service, account, secret;
    };
    mutable std::mutex mutex;
    // store holds one of the kCurrentStore, kLegacyStore or kForeignStore texts; comparing the
    // std::string with them compares content.
    std::vector<Item> list; // in the order added
};

MemoryKeychain::MemoryKeychain() : m_items(std::make_unique<Items>()) {}

MemoryKeychain::~MemoryKeychain() = default;

int MemoryKeychain::Add(const std::string& service, const std::string& account, const std::string& secret)
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    // The duplicate check and the push share one lock, so two threads adding the same service and
    // account get one success and one kKeychainDuplicateItem.
    for (const auto& item : m_items->list)
        if (item.store == kCurrentStore && item.service == service && item.account == account)
            return kKeychainDuplicateItem;
    m_items->list.push_back({kCurrentStore, service, account, secret});
    return kKeychainSuccess;
}

int MemoryKeychain::Find(const std::string& service, const std::string& account, std::string* secret)
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    for (const auto& item : m_items->list) {
        if (item.store == kCurrentStore && item.service == service && item.account == account) {
            // A null secret makes this an existence check that still reports the status.
            if (secret)
                *secret = item.secret;
            return kKeychainSuccess;
        }
    }
    return kKeychainItemNotFound;
}

int MemoryKeychain::Remove(const std::string& service, const std::string& account)
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    auto before = m_items->list.size();
    std::erase_if(m_items->list, [&](const Items::Item& item) {
        return item.store == kCurrentStore && item.service == service && item.account == account;
    });
    return m_items->list.size() == before ? kKeychainItemNotFound : kKeychainSuccess;
}

int MemoryKeychain::FindLegacy(const std::string& account, std::string* secret)
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    for (const auto& item : m_items->list) {
        // The service is ignored, so with several legacy items for one account the earliest added
        // wins.
        if (item.store == kLegacyStore && item.account == account) {
            if (secret)
                *secret = item.secret;
            return kKeychainSuccess;
        }
    }
    return kKeychainItemNotFound;
}

int MemoryKeychain::RemoveLegacy(const std::string& account)
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    std::erase_if(m_items->list,
                  [&](const Items::Item& item) { return item.store == kLegacyStore && item.account == account; });
    return kKeychainSuccess;
}

void MemoryKeychain::AddLegacyItem(const std::string& service, const std::string& account, const std::string& secret)
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    // Seeding skips any duplicate check, so a test can add several legacy items for one account.
    m_items->list.push_back({kLegacyStore, service, account, secret});
}

void MemoryKeychain::AddForeignItem(const std::string& service, const std::string& account, const std::string& secret)
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    m_items->list.push_back({kForeignStore, service, account, secret});
}

// Counts exact matches of all three fields in any store, so a test can confirm a foreign or legacy
// item was left alone.
size_t MemoryKeychain::CountItems(const std::string& store, const std::string& service,
                                  const std::string& account) const
{
    std::lock_guard<std::mutex> lock(m_items->mutex);
    size_t count = 0;
    for (const auto& item : m_items->list)
        if (item.store == store && item.service == service && item.account == account)
            ++count;
    return count;
}

namespace {

std::atomic<Keychain*> sInstalledKeychain{nullptr};

Keychain& DefaultKeychain()
{
    // Built once on the first call that finds no installed keychain: the Secret Service when it
    // can be created, else a MemoryKeychain; the choice then holds for the process's life.
    static std::unique_ptr<Keychain> keychain = [] {
        std::unique_ptr<Keychain> chosen = CreateSecretServiceKeychain();
        if (!chosen)
            chosen = std::make_unique<MemoryKeychain>();
        return chosen;
    }();
    return *keychain;
}

} // namespace

Keychain& CurrentKeychain()
{
    if (Keychain* installed = sInstalledKeychain.load())
        return *installed;
    return DefaultKeychain();
}

// exchange hands back the previous pointer so a test can restore it when done.
Keychain* InstallKeychainForTesting(Keychain* keychain) { return sInstalledKeychain.exchange(keychain); }

} // namespace lumora::platform
