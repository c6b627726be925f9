#pragma once
// One bounded reader for all peer input: every read checks that its bytes are
// there first, so a parser cannot run past what was received. A read that
// does not fit fails the reader for good; failed reads yield zeros, and the
// caller checks ok() once at the end of a record (or after each step, where
// it must stop at once).
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

    bool ok() const { return m_ok; }
    size_t position() const { return m_position; }
    size_t size() const { return m_size; }
    size_t remaining() const { return m_size - m_position; }
    bool has(size_t count) const { return m_ok && count <= remaining(); }
    const uint8_t* current() const { return m_data ? m_data + m_position : nullptr; }

    uint8_t u8() { uint8_t v = 0; read(&v, 1); return v; }
    uint16_t u16le() { uint8_t b[2] = {}; read(b, 2); return static_cast<uint16_t>(b[0] | b[1] << 8); }
    uint16_t u16be() { uint8_t b[2] = {}; read(b, 2); return static_cast<uint16_t>(b[0] << 8 | b[1]); }
    uint32_t u32le()
    {
        uint8_t b[4] = {};
        read(b, 4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    uint32_t u32be()
    {
        uint8_t b[4] = {};
        read(b, 4);
        return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
               static_cast<uint32_t>(b[3]);
    }

    // Copies count bytes, or fails and zero-fills the destination.
    bool read(void* destination, size_t count)
    {
        if (!has(count)) {
            m_ok = false;
            if (destination && count)
                std::memset(destination, 0, count);
            return false;
        }
        if (count)
            std::memcpy(destination, m_data + m_position, count);
        m_position += count;
        return true;
    }

    bool skip(size_t count)
    {
        if (!has(count)) {
            m_ok = false;
            return false;
        }
        m_position += count;
        return true;
    }

    // A reader over the next count bytes, which this reader then skips.
    ByteReader sub(size_t count)
    {
        if (!has(count)) {
            m_ok = false;
            ByteReader empty(nullptr, 0);
            empty.m_ok = false;
            return empty;
        }
        ByteReader part(m_data + m_position, count);
        m_position += count;
        return part;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_ok = true;
};
