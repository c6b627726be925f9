#pragma once
// Byte-level helpers shared by the capability item readers and writers.
// Readers go through ByteReader over the bytes actually received, so a field
// that lies beyond them reads as 0; writers build the payload first and then
// put the header in front, so the size written is always the size of the
// bytes that follow it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Base/ByteReader.h"

namespace capwire {

using Bytes = std::vector<unsigned char>;

class Writer {
public:
    // Most items are a few dozen bytes: one allocation instead of a
    // reallocation every few bytes.
    Writer() { m_bytes.reserve(64); }
    void u8(unsigned value) { m_bytes.push_back(static_cast<unsigned char>(value)); }
    void u16le(unsigned value)
    {
        u8(value & 0xFF);
        u8((value >> 8) & 0xFF);
    }
    void u32le(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            u8((value >> shift) & 0xFF);
    }
    void u32be(uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            u8((value >> shift) & 0xFF);
    }
    void append(const Bytes& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void append(const Bytes& bytes, size_t count) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.begin() + count); }
    size_t size() const { return m_bytes.size(); }
    const Bytes& bytes() const { return m_bytes; }

    // The item: type, the payload's real size (one byte for types 1 to 8,
    // else two little-endian bytes), then the payload.
    Bytes item(int type) const
    {
        const bool wideHeader = type < 1 || type > 8;
        Bytes out;
        out.reserve(3 + m_bytes.size());
        out.push_back(static_cast<unsigned char>(type));
        out.push_back(static_cast<unsigned char>(m_bytes.size() & 0xFF));
        if (wideHeader)
            out.push_back(static_cast<unsigned char>((m_bytes.size() >> 8) & 0xFF));
        out.insert(out.end(), m_bytes.begin(), m_bytes.end());
        return out;
    }

private:
    Bytes m_bytes;
};

// Copies the bytes [from, to) of an item, cut at the bytes received.
inline Bytes slice(const unsigned char* data, size_t available, size_t from, size_t to)
{
    if (!data || to > available)
        to = available;
    if (from >= to)
        return {};
    return Bytes(data + from, data + to);
}

// Element lists of the list items. Elements are read while their start lies
// before the item's end and within the bytes received; the last one may run
// on past the item's end (its missing bytes read as 0 beyond the received
// bytes).
// No more elements are read than the item's size field can count again
// (maxElements), so every item read can be written back.
template <class Info, class List>
void readElements(List& list, const unsigned char* data, size_t available, size_t from, size_t end,
                  size_t maxElements)
{
    for (size_t cursor = from; cursor < end && cursor < available && list.size() < maxElements;
         cursor += Info::kWireSize)
        list.push_back(std::make_unique<Info>(data + cursor, available - cursor));
}

template <class List>
size_t elementBytes(const List* list)
{
    size_t bytes = 0;
    if (list)
        for (const auto& element : *list)
            if (element)
                bytes += element->kWireSize;
    return bytes;
}

template <class List>
void writeElements(Writer& writer, const List* list)
{
    if (list)
        for (const auto& element : *list)
            if (element)
                writer.append(element->serialize());
}

// Appends an element unless the item has no list (-1) or its payload would
// outgrow the size field (-1, the element is dropped); else the new count.
template <class Info, class List>
int appendElement(List* list, std::unique_ptr<Info> element, size_t fixedPayload, size_t maxPayload)
{
    if (!list || !element)
        return -1;
    if (fixedPayload + elementBytes(list) + Info::kWireSize > maxPayload)
        return -1;
    list->push_back(std::move(element));
    return static_cast<int>(list->size());
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Text lines of flags: each pattern filled with 1 or 0.
struct FlagLine {
    const char* pattern;
    bool value;
};
std::string flagLines(std::initializer_list<FlagLine> lines);

} // namespace capwire
