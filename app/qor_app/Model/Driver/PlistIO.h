#pragma once
// The driver of the application's preference store. Every use case makes its
// own PlistIO; all of them reach the one process-wide store.
#include <cstdint>
#include <string>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/AppException.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class PreferenceStore;

// A missing key. Message "key not found"; text form "KeyNotFound: key not found".
class LUMORA_EXPORT KeyNotFound : public AppException {
public:
    KeyNotFound() : AppException("KeyNotFound: key not found") {}
    static constexpr const char* message() { return "key not found"; }
};

class LUMORA_EXPORT PlistIO {
public:
    // Over the process-wide store, or over `store` (tests).
    PlistIO();
    explicit PlistIO(PreferenceStore& store);

    // Throw AppException "plist write Exception: <cause>" on failure.
    void writeInt(const std::string& key, int64_t value);
    void writeString(const std::string& key, const std::string& value);
    // Throw KeyNotFound for a missing key and AppException "Other Error
    // Occured" when the key holds the other kind.
    int64_t readInt(const std::string& key);
    std::string readString(const std::string& key);

private:
    template<class Write>
    void write(const std::string& key, Write&& write);

    PreferenceStore* m_store;
    Logger m_logger{"PlistIO"};
};

} // namespace lumora::app
