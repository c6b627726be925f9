#pragma once
// Settings and fixed texts of the HTTPS log uploader.
#include <string>

#include "Base/LumoraExport.h"

struct LUMORA_EXPORT HttpUploadSettings {
    // Host (and ":port") of the update server. There is no default: while
    // it is empty no request is made at all.
    std::string serverHost;
    // Extra certificates to trust (PEM file); empty: the system's store only.
    std::string caFile;
    // Time-outs of a request: connecting, and no data moving in either
    // direction. There is no limit on the whole request.
    long connectTimeoutMs = 60000;
    long idleTimeoutSeconds = 60;
};

// The user agents handed to the session opener; the session applies none.
constexpr wchar_t kUploadUserAgent[] = L"Corvane Skylance(PC)/1.0";
constexpr wchar_t kAnalyticsUserAgent[] = L"CorvaneSkylance(PC)/1.0";
// Path of the analytics collection address; analytics posts send nothing.
constexpr wchar_t kAnalyticsPath[] = L"/collect";

constexpr wchar_t kStagingPrefix[] = L"stg/";
constexpr wchar_t kProductionPrefix[] = L"v1/";
constexpr wchar_t kStatusLogPath[] = L"firmware/status";
constexpr wchar_t kEventLogPath[] = L"firmware/event";
constexpr wchar_t kConfigLogPath[] = L"firmware/config";

constexpr char kUploadContentType[] = "content-type: application/x-www-form-urlencoded";
constexpr char kUploadContentEncoding[] = "Content-Encoding: gzip";

// Addresses are formatted into buffers of this many wide characters.
constexpr int kUploadAddressChars = 1024;
