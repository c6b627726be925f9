#pragma once
// Collects the converter's log records for one test scope.
#include "common/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace qdf_conv::test {

class LogCapture {
public:
    LogCapture()
        : m_scope([this](const LogRecord& record) {
              std::lock_guard lock(m_mutex);
              m_records.push_back(record);
          })
    {
    }

    std::vector<LogRecord> records() const
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

    // Records of one name ("Qdf2Convert.Warn"), in order.
    std::vector<LogRecord> named(const std::string& name) const
    {
        std::vector<LogRecord> found;
        for (const LogRecord& record : records()) {
            if (record.name == name)
                found.push_back(record);
        }
        return found;
    }

    // The "message" of each record of one name, in order.
    std::vector<std::string> messages(const std::string& name) const
    {
        std::vector<std::string> found;
        for (const LogRecord& record : named(name))
            found.push_back(Json::parse(record.text).at("message").get<std::string>());
        return found;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records;
    ScopedLogSink m_scope;
};

} // namespace qdf_conv::test
