/*
 * Gives typed reads and writes of a PreferenceStore that throw instead of returning a status.
 * Writes share one template that logs, then turns a false result or any std::exception into an
 * AppException. Reads tell a missing key (KeyNotFound) apart from a value of the wrong kind
 * (AppException).
 */
#include "app/qor_app/Model/Driver/PlistIO.h"

#include "app/qor_app/Model/Driver/PreferenceStore.h"

namespace lumora::app {

// Keeps a non-owning pointer, so the store must outlive this object.
PlistIO::PlistIO() : m_store(&PreferenceStore::shared()) {}

PlistIO::PlistIO(PreferenceStore& store) : m_store(&store) {}

template<class Write>
void PlistIO::write(const std::string& key, Write&& write)
{
    try {
        if (!write(*m_store)) {
            m_logger.e("plist writing failed: " + key);
            throw AppException("plist writing failed");
        }
    } catch (const std::exception& error) {
        const std::string text = std::string("plist write Exception: ") + error.what();
        m_logger.e(text);
        throw AppException(text);
    }
}

void PlistIO::writeInt(const std::string& key, int64_t value)
{
    write(key, [&](PreferenceStore& store) { return store.setInt(key, value); });
}

void PlistIO::writeString(const std::string& key, const std::string& value)
{
    write(key, [&](PreferenceStore& store) { return store.setString(key, value); });
}

int64_t PlistIO::readInt(const std::string& key)
{
    if (!m_store->contains(key)) {
        m_logger.d("key not found: " + key);
        throw KeyNotFound();
    }
    auto value = m_store->intValue(key);
    // A key that is present but not readable as an integer, such as one holding text, is an error
    // and not a miss.
    if (!value) {
        m_logger.e("not an int: " + key);
        throw AppException("Other Error Occured");
    }
    return *value;
}

std::string PlistIO::readString(const std::string& key)
{
    if (!m_store->contains(key)) {
        m_logger.d("key not found: " + key);
        throw KeyNotFound();
    }
    auto value = m_store->stringValue(key);
    if (!value) {
        m_logger.e("not a text: " + key);
        throw AppException("Other Error Occured");
    }
    return *value;
}

} // namespace lumora::app
