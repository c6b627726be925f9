#pragma once
// Views of the engine's C records (Engine/QuorvUtils/QuorvUtils.h): each
// wraps a pointer to native memory and offers the fixed arrays as spans and
// the scalar fields as 32-bit integers. NativeRecord<T> owns one cleared
// record from the system allocator and wipes it before freeing it, so a
// keyword or pass phrase does not linger in freed memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "Engine/QuorvUtils/QuorvUtils.h"

namespace lumora::app {

// The array capacities, terminator included.
inline constexpr size_t kSsidUnits = 128;
inline constexpr size_t kNameUnits = 64;
inline constexpr size_t kIpAddressUnits = 46;
inline constexpr size_t kUserNameUnits = 256;
inline constexpr size_t kKeywordUnits = 16;
inline constexpr size_t kPassPhraseUnits = 64;
inline constexpr size_t kUniqInfoBytes = 6;
inline constexpr size_t kRandomDataBytes = 6;

static_assert(sizeof(((_PjInfo*)nullptr)->ssid) / sizeof(wchar_t) == kSsidUnits);
static_assert(sizeof(((_PjInfo*)nullptr)->name) / sizeof(wchar_t) == kNameUnits);
static_assert(sizeof(((_PjInfo*)nullptr)->ipAddress) / sizeof(wchar_t) == kIpAddressUnits);
static_assert(sizeof(((_ConnectInfo*)nullptr)->userName) / sizeof(wchar_t) == kUserNameUnits);
static_assert(sizeof(((_ConnectInfo*)nullptr)->keyword) / sizeof(wchar_t) == kKeywordUnits);
static_assert(sizeof(((_ConnectPreSearchInfo*)nullptr)->wszPassPhrase) / sizeof(wchar_t) == kPassPhraseUnits);

class NativePjInfo {
public:
    explicit NativePjInfo(_PjInfo* record) : m_record(record) {}
    _PjInfo* pointer() const { return m_record; }

    std::span<wchar_t, kSsidUnits> ssid() const { return std::span<wchar_t, kSsidUnits>(m_record->ssid); }
    std::span<wchar_t, kNameUnits> name() const { return std::span<wchar_t, kNameUnits>(m_record->name); }
    std::span<wchar_t, kIpAddressUnits> ipAddress() const { return std::span<wchar_t, kIpAddressUnits>(m_record->ipAddress); }
    std::span<uint8_t, kUniqInfoBytes> uniqInfo() const { return std::span<uint8_t, kUniqInfoBytes>(m_record->uniqInfo); }
    std::span<uint8_t, kRandomDataBytes> randomData() const { return std::span<uint8_t, kRandomDataBytes>(m_record->randomData); }

    int32_t& id() const { return m_record->id; }
    int32_t& pjStatus() const { return m_record->pjStatus; }
    int32_t& securityType() const { return m_record->securityType; }
    int32_t& needKeyword() const { return m_record->needKeyword; }
    int32_t& isFindManualMode() const { return m_record->isFindManualMode; }
    int32_t& isFindEasyMode() const { return m_record->isFindEasyMode; }
    int32_t& bNetworkPathWireless() const { return m_record->bNetworkPathWireless; }
    int32_t& otherAppInfo() const { return m_record->otherAppInfo; }
    int32_t& nRWDVersion() const { return m_record->nRWDVersion; }

private:
    _PjInfo* m_record;
};

class NativeConnectInfo {
public:
    explicit NativeConnectInfo(_ConnectInfo* record) : m_record(record) {}
    _ConnectInfo* pointer() const { return m_record; }
    std::span<wchar_t, kUserNameUnits> userName() const { return std::span<wchar_t, kUserNameUnits>(m_record->userName); }
    std::span<wchar_t, kKeywordUnits> keyword() const { return std::span<wchar_t, kKeywordUnits>(m_record->keyword); }
    int32_t& connectMode() const { return m_record->connectMode; }

private:
    _ConnectInfo* m_record;
};

class NativeConnectPreSearchInfo {
public:
    explicit NativeConnectPreSearchInfo(_ConnectPreSearchInfo* record) : m_record(record) {}
    _ConnectPreSearchInfo* pointer() const { return m_record; }
    std::span<wchar_t, kPassPhraseUnits> wszPassPhrase() const
    {
        return std::span<wchar_t, kPassPhraseUnits>(m_record->wszPassPhrase);
    }
    int32_t& connectMode() const { return m_record->connectMode; }
    int32_t& bSavePassPhrase() const { return m_record->bSavePassPhrase; }

private:
    _ConnectPreSearchInfo* m_record;
};

// One cleared C record from the system allocator, wiped and freed on
// destruction. Throws std::bad_alloc when the allocator fails.
template<class Record>
class NativeRecord {
public:
    NativeRecord() : m_record(static_cast<Record*>(std::calloc(1, sizeof(Record))))
    {
        if (!m_record)
            throw std::bad_alloc();
    }
    ~NativeRecord()
    {
        explicit_bzero(m_record, sizeof(Record));
        std::free(m_record);
    }
    NativeRecord(const NativeRecord&) = delete;
    NativeRecord& operator=(const NativeRecord&) = delete;
    Record* get() const { return m_record; }

private:
    Record* m_record;
};

} // namespace lumora::app
