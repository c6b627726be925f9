#pragma once
// Pass phrases of projector Wi-Fi networks in the user's keychain: generic
// passwords of the service "Corvane Skylance" whose account is the network
// name. The legacy calls reach the items earlier versions of this
// application left in their own legacy store, matched by account alone, so
// they can be migrated. Results are keychain status codes (0 success,
// -50 a null argument). Pass phrases are never logged.
#include "Base/LumoraExport.h"
#include "Platform/StringObject/StringObject.h"

// The service of every item this wrapper stores.
constexpr char kKeyChainService[] = "Corvane Skylance";
// Status for a pass phrase that is empty or not valid UTF-8.
constexpr int kKeyChainUnreadableData = -41;

class LUMORA_EXPORT CKeyChainWrapper {
public:
    CKeyChainWrapper();
    virtual ~CKeyChainWrapper();

    // Adds the item (pass phrase, account).
    virtual int AddItem(CFStringRef passphrase, CFStringRef account);
    // Clears the flag, then sets it when the item exists; a failed search is
    // also 0 with the flag false.
    virtual int ContainsItem(CFStringRef account, bool* found);
    virtual int RemoveItem(CFStringRef account);
    // Stores a new string (the caller releases it) on success; the search's
    // status otherwise, storing nothing.
    virtual int CopyPassword(CFStringRef* passphrase, CFStringRef account);
    virtual int ContainsItemUseSecKeychain(CFStringRef account, bool* found);
    virtual int CopyPasswordUseSecKeychain(CFStringRef* passphrase, CFStringRef account);
    // Deletes every legacy item of the account; 0 also when none matched.
    virtual int RemoveItemUseSecKeychain(CFStringRef account);

private:
    const char* const m_service = kKeyChainService;
};
