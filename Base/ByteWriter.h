#pragma once
// One bounded writer for every record built into a byte buffer: every write
// checks that its bytes fit first, so a builder cannot run past the buffer it
// was given. A write that does not fit fails the writer for good and leaves
// the buffer as it was; the caller checks ok() once at the end of a record
// (or after each step, where it must stop at once).
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteWriter {
public:
    ByteWriter(void* data, size_t size) : m_data(static_cast<uint8_t*>(data)), m_size(data ? size : 0) {}

    bool ok() const { return m_ok; }
    size_t position() const { return m_position; }
    size_t size() const { return m_size; }
    size_t remaining() const { return m_size - m_position; }
    bool has(size_t count) const { return m_ok && count <= remaining(); }
    uint8_t* current() const { return m_data ? m_data + m_position : nullptr; }

    bool u8(uint8_t value) { return write(&value, 1); }
    bool u16le(uint16_t value)
    {
        const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        return write(b, 2);
    }
    bool u16be(uint16_t value)
    {
        const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return write(b, 2);
    }
    bool u32le(uint32_t value)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        return write(b, 4);
    }
    bool u32be(uint32_t value)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return write(b, 4);
    }
    bool u64le(uint64_t value)
    {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(value >> (8 * i));
        return write(b, 8);
    }

    // Copies count bytes, or fails and writes nothing.
    bool write(const void* source, size_t count)
    {
        if (!has(count)) {
            m_ok = false;
            return false;
        }
        if (count)
            std::memcpy(m_data + m_position, source, count);
        m_position += count;
        return true;
    }

    // Steps over count bytes, leaving what they hold.
    bool skip(size_t count)
    {
        if (!has(count)) {
            m_ok = false;
            return false;
        }
        m_position += count;
        return true;
    }

    // A writer over the next count bytes, which this writer then skips.
    ByteWriter sub(size_t count)
    {
        if (!has(count)) {
            m_ok = false;
            ByteWriter empty(nullptr, 0);
            empty.m_ok = false;
            return empty;
        }
        ByteWriter part(m_data + m_position, count);
        m_position += count;
        return part;
    }

private:
    uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_ok = true;
};
