#include "Engine/Mac/CommonMac_Foundation/CKeyChainWrapper.h"

#include <string>

#include "Engine/common/CLogManager.h"
#include "Platform/Keychain/Keychain.h"

namespace {

using lumora::platform::CurrentKeychain;
using lumora::platform::kKeychainItemNotFound;
using lumora::platform::kKeychainParameterError;
using lumora::platform::kKeychainSuccess;

// Only the operation, a line and the status: never a pass phrase.
void LogStatus(const char* operation, int line, const char* what, int status)
{
    if (g_pPrjSearchLog)
        g_pPrjSearchLog->outA("%s %d %snRet=%d", operation, line, what, status);
}

// Runs one keychain operation between its start and finish lines: -50 when
// an argument is missing, else the body's status; failures get a line too.
template <typename Body>
int Traced(const char* operation, int line, bool argumentsPresent, Body body)
{
    int status = 0;
    LogStatus(operation, line, "Start. ", status);
    status = argumentsPresent ? body() : kKeychainParameterError;
    if (status != kKeychainSuccess)
        LogStatus(operation, line, "", status);
    LogStatus(operation, line, "Finish. ", status);
    return status;
}

#define TRACED(present, body) Traced(__PRETTY_FUNCTION__, __LINE__, (present), (body))

std::string Utf8(CFStringRef text) { return lumora::platform::StringToUTF8(text); }

// Hands out a found pass phrase as a new string object. One that is empty or
// not valid UTF-8 is reported, not passed on as a success without a string.
int StoreSecret(int status, const std::string& secret, CFStringRef* passphrase)
{
    if (status != kKeychainSuccess)
        return status;
    CFStringRef text =
        secret.empty() ? nullptr
                       : lumora::platform::StringCreateWithBytes(secret.data(), secret.size(), kCFStringEncodingUTF8);
    if (!text)
        return kKeyChainUnreadableData;
    *passphrase = text;
    return kKeychainSuccess;
}

// A search's answer as a found flag; only errors other than "none" are kept.
int FoundFlag(int search, bool* found, bool notFoundIsError)
{
    *found = search == kKeychainSuccess;
    if (search == kKeychainSuccess || search == kKeychainItemNotFound)
        return kKeychainSuccess;
    return notFoundIsError ? search : kKeychainSuccess;
}

} // namespace

CKeyChainWrapper::CKeyChainWrapper() = default;

CKeyChainWrapper::~CKeyChainWrapper() = default;

int CKeyChainWrapper::AddItem(CFStringRef passphrase, CFStringRef account)
{
    return TRACED(passphrase && account,
                  [&] { return CurrentKeychain().Add(m_service, Utf8(account), Utf8(passphrase)); });
}

int CKeyChainWrapper::ContainsItem(CFStringRef account, bool* found)
{
    if (found)
        *found = false;
    // Any failed search is "not found" here.
    return TRACED(account && found,
                  [&] { return FoundFlag(CurrentKeychain().Find(m_service, Utf8(account), nullptr), found, false); });
}

int CKeyChainWrapper::RemoveItem(CFStringRef account)
{
    return TRACED(account != nullptr, [&] { return CurrentKeychain().Remove(m_service, Utf8(account)); });
}

int CKeyChainWrapper::CopyPassword(CFStringRef* passphrase, CFStringRef account)
{
    return TRACED(passphrase && account, [&] {
        std::string secret;
        return StoreSecret(CurrentKeychain().Find(m_service, Utf8(account), &secret), secret, passphrase);
    });
}

int CKeyChainWrapper::ContainsItemUseSecKeychain(CFStringRef account, bool* found)
{
    if (found)
        *found = false;
    // Errors of the legacy search other than "none" are returned as they are.
    return TRACED(account && found,
                  [&] { return FoundFlag(CurrentKeychain().FindLegacy(Utf8(account), nullptr), found, true); });
}

int CKeyChainWrapper::CopyPasswordUseSecKeychain(CFStringRef* passphrase, CFStringRef account)
{
    return TRACED(passphrase && account, [&] {
        std::string secret;
        return StoreSecret(CurrentKeychain().FindLegacy(Utf8(account), &secret), secret, passphrase);
    });
}

int CKeyChainWrapper::RemoveItemUseSecKeychain(CFStringRef account)
{
    return TRACED(account != nullptr, [&] { return CurrentKeychain().RemoveLegacy(Utf8(account)); });
}

#undef TRACED
