/*
 * Swaps itself into an engine log channel pointer for its lifetime and keeps each formatted line
 * for Lines, Contains and Count. Narrow and wide output both end up as narrow strings, and Dump
 * output is discarded.
 */
#pragma once
// A log channel for tests: keeps every line (formatted as the channel would)
// and can be put in place of one of the engine's channel pointers.
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "CLogManager.h"

namespace lumora::test {

class RecordingLog final : public CLogManager {
public:
    // Replaces *channel for the object's life.
    explicit RecordingLog(CLogManager** channel) : m_channel(channel), m_previous(*channel) { *channel = this; }
    // Restores the pointer saved at construction, so nested RecordingLogs on one channel must be
    // destroyed in reverse order.
    ~RecordingLog() override { *m_channel = m_previous; }

    [[gnu::format(printf, 2, 3)]] void outA(char const* format, ...) override
    {
        char buffer[4096];
        va_list arguments;
        va_start(arguments, format);
        // Output longer than 4095 characters is cut; vsnprintf always terminates the buffer.
        std::vsnprintf(buffer, sizeof buffer, format, arguments);
        va_end(arguments);
        Add(buffer);
    }

    void outW(wchar_t const* format, ...) override
    {
        wchar_t buffer[4096];
        va_list arguments;
        va_start(arguments, format);
        // vswprintf returns a negative value on a format error or when the text does not fit, and
        // the line is then logged empty. Each wide character above 0x7F becomes '?', so café logs
        // as caf?.
        int written = std::vswprintf(buffer, 4096, format, arguments);
        va_end(arguments);
        if (written < 0)
            buffer[0] = 0;
        std::string narrow;
        for (const wchar_t* c = buffer; *c; ++c)
            narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
        Add(narrow);
    }

    void Dump(void*, int) override {}

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    bool Contains(const std::string& part) const
    {
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    size_t Count(const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos)
                ++count;
        return count;
    }

private:
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    CLogManager** m_channel;
    CLogManager* m_previous;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace lumora::test
