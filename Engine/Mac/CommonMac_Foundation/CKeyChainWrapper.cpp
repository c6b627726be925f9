#include "CKeyChainWrapper.h"

#include <string>

#include "CLogManager.h"
#include "Platform/Keychain/Keychain.h"

namespace {

using lumora::platform::CurrentKeychain;
using lumora::platform::kKeychainItemNotFound;
using lumora::platform::kKeychainParameterError;
using lumora::platform::kKeychainSuccess;

// Only the operation, a line and the status: never the account's secret.
void LogStatus(const char* operation, int line, const char* what, int status)
{
    if (g_pPrjSearchLog)
        g_pPrjSearchLog->outA("%s %d %snRet=%d", operation, line, what, status);
}

#define KEYCHAIN_LOG(what, status) LogStatus(__PRETTY_FUNCTION__, __LINE__, what, status)

// A new string object of the secret's text, or null when it is empty or not
// valid UTF-8.
CFStringRef SecretString(const std::string& secret)
{
    if (secret.empty())
        return nullptr;
    return lumora::platform::StringCreateWithBytes(secret.data(), secret.size(), kCFStringEncodingUTF8);
}

} // namespace

CKeyChainWrapper::CKeyChainWrapper() = default;

CKeyChainWrapper::~CKeyChainWrapper() = default;

int CKeyChainWrapper::AddItem(CFStringRef passphrase, CFStringRef account)
{
    int status = 0;
    KEYCHAIN_LOG("Start. ", status);
    if (!passphrase || !account) {
        status = kKeychainParameterError;
        KEYCHAIN_LOG("", status);
    } else {
        status = CurrentKeychain().Add(m_service, lumora::platform::StringToUTF8(account),
                                       lumora::platform::StringToUTF8(passphrase));
        if (status != kKeychainSuccess)
            KEYCHAIN_LOG("", status);
    }
    KEYCHAIN_LOG("Finish. ", status);
    return status;
}

int CKeyChainWrapper::ContainsItem(CFStringRef account, bool* found)
{
    int status = 0;
    KEYCHAIN_LOG("Start. ", status);
    if (found)
        *found = false;
    if (!account || !found) {
        status = kKeychainParameterError;
        KEYCHAIN_LOG("", status);
    } else {
        int search = CurrentKeychain().Find(m_service, lumora::platform::StringToUTF8(account), nullptr);
        if (search == kKeychainSuccess)
            *found = true;
        else
            KEYCHAIN_LOG("", search);
    }
    KEYCHAIN_LOG("Finish. ", status);
    return status;
}

int CKeyChainWrapper::RemoveItem(CFStringRef account)
{
    int status = 0;
    KEYCHAIN_LOG("Start. ", status);
    if (!account) {
        status = kKeychainParameterError;
        KEYCHAIN_LOG("", status);
    } else {
        status = CurrentKeychain().Remove(m_service, lumora::platform::StringToUTF8(account));
        if (status != kKeychainSuccess)
            KEYCHAIN_LOG("", status);
    }
    KEYCHAIN_LOG("Finish. ", status);
    return status;
}

int CKeyChainWrapper::CopyPassword(CFStringRef* passphrase, CFStringRef account)
{
    int status = 0;
    KEYCHAIN_LOG("Start. ", status);
    if (!passphrase || !account) {
        status = kKeychainParameterError;
        KEYCHAIN_LOG("", status);
    } else {
        std::string secret;
        status = CurrentKeychain().Find(m_service, lumora::platform::StringToUTF8(account), &secret);
        if (status == kKeychainSuccess) {
            // A stored pass phrase that is not text is reported, not passed
            // on as a success without a string.
            if (CFStringRef text = SecretString(secret))
                *passphrase = text;
            else
                status = kKeyChainUnreadableData;
        }
        if (status != kKeychainSuccess)
            KEYCHAIN_LOG("", status);
    }
    KEYCHAIN_LOG("Finish. ", status);
    return status;
}

int CKeyChainWrapper::ContainsItemUseSecKeychain(CFStringRef account, bool* found)
{
    int status = 0;
    KEYCHAIN_LOG("Start. ", status);
    if (found)
        *found = false;
    if (!account || !found) {
        status = kKeychainParameterError;
        KEYCHAIN_LOG("", status);
    } else {
        int search = CurrentKeychain().FindLegacy(lumora::platform::StringToUTF8(account), nullptr);
        if (search == kKeychainSuccess)
            *found = true;
        else if (search != kKeychainItemNotFound)
            status = search;
        if (status != kKeychainSuccess)
            KEYCHAIN_LOG("", status);
    }
    KEYCHAIN_LOG("Finish. ", status);
    return status;
}

int CKeyChainWrapper::CopyPasswordUseSecKeychain(CFStringRef* passphrase, CFStringRef account)
{
    int status = 0;
    KEYCHAIN_LOG("Start. ", status);
    if (!passphrase || !account) {
        status = kKeychainParameterError;
        KEYCHAIN_LOG("", status);
    } else {
        std::string secret;
        status = CurrentKeychain().FindLegacy(lumora::platform::StringToUTF8(account), &secret);
        if (status == kKeychainSuccess) {
            if (CFStringRef text = SecretString(secret))
                *passphrase = text;
            else
                status = kKeyChainUnreadableData;
        }
        if (status != kKeychainSuccess)
            KEYCHAIN_LOG("", status);
    }
    KEYCHAIN_LOG("Finish. ", status);
    return status;
}

int CKeyChainWrapper::RemoveItemUseSecKeychain(CFStringRef account)
{
    int status = 0;
    KEYCHAIN_LOG("Start. ", status);
    if (!account) {
        status = kKeychainParameterError;
        KEYCHAIN_LOG("", status);
    } else {
        status = CurrentKeychain().RemoveLegacy(lumora::platform::StringToUTF8(account));
        if (status != kKeychainSuccess)
            KEYCHAIN_LOG("", status);
    }
    KEYCHAIN_LOG("Finish. ", status);
    return status;
}
