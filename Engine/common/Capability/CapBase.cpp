/*
 * Reads and writes the two-byte item header that capability items share, turns items into text,
 * and keeps one shared null item; the CapAllCapability part handles type 0, whose header is three
 * bytes with a 16-bit size. Every base reading form ends in initialize(data, available) through
 * ByteReader. The copy forms go through serialize, so a copy carries only what serialize writes.
 * The capwire helpers here build the text that toString prints.
 */
#include "Engine/common/Capability/CapBase.h"

#include <cstdarg>

#include "Base/ByteReader.h"
#include "Engine/common/Capability/CapWire.h"

namespace capwire {

std::string format(const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    va_copy(copy, arguments);
    // Measures first with a null buffer. That call uses up the va_list it is given, so it works on
    // a copy and keeps the original for the real write. For format("%02x", 10) the length is 2.
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One byte more for the terminator vsnprintf writes, which the second resize drops again:
        // "0a" goes into 3 bytes and the string ends with size 2. A length of 0, or a negative one
        // from a format error, leaves the string empty.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), pattern, arguments);
        text.resize(static_cast<size_t>(length));
    }
    va_end(arguments);
    return text;
}

std::string flagLines(std::initializer_list<FlagLine> lines)
{
    std::string text;
    for (const FlagLine& line : lines)
        text += format(line.pattern, line.value ? 1 : 0);
    return text;
}

} // namespace capwire

CapBase::CapBase() { initialize(); }

CapBase::CapBase(int type, int headerSize, int payloadSize) { initialize(type, headerSize, payloadSize); }

CapBase::CapBase(unsigned char* data) { initialize(data); }

CapBase::CapBase(const unsigned char* data, size_t available) { initialize(data, available); }

CapBase::CapBase(const CapBase& other) { initialize(other); }

CapBase::~CapBase() = default;

void CapBase::initialize() { initialize(kNullType, 2, 0); }

void CapBase::initialize(int type, int headerSize, int payloadSize)
{
    m_trailingPayload.clear();
    m_type = type;
    m_headerSize = headerSize;
    m_payloadSize = payloadSize;
}

// A bare pointer is read as the two-byte base header only.
void CapBase::initialize(unsigned char* data) { initialize(data, 2); }

void CapBase::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    m_type = reader.u8();
    m_payloadSize = reader.u8();
    // The header size is set to 2 whatever type was read, and the size read is the 8-bit one.
    m_headerSize = 2;
    m_trailingPayload.clear();
}

void CapBase::initialize(const CapBytes& bytes) { initialize(bytes.data(), bytes.size()); }

void CapBase::initialize(const CapBase& other)
{
    // Only the type and the low byte of the payload size come across, as the base serialize writes
    // them; the trailing payload does not.
    const CapBytes bytes = other.serialize();
    initialize(bytes);
}

void CapBase::parse(unsigned char* data, int* type, int* headerSize, int* payloadSize)
{
    // The bound is the header extent that the first byte's type calls for (2 or 3 bytes), so the
    // bounded parse can read the whole header. A null pointer gives a bound of 0, and nothing is
    // stored.
    const size_t available = data ? static_cast<size_t>(headerSizeOfType(data[0])) : 0;
    parse(data, available, type, headerSize, payloadSize);
}

bool CapBase::parse(const unsigned char* data, size_t available, int* type, int* headerSize, int* payloadSize)
{
    ByteReader reader(data, available);
    const int itemType = reader.u8();
    const int itemHeaderSize = headerSizeOfType(itemType);
    // Example: bytes 0B 05 00 give type 11, header 3, payload 5; bytes 04 0C give type 4, header
    // 2, payload 12.
    const int itemPayloadSize = itemHeaderSize == 2 ? reader.u8() : reader.u16le();
    if (!reader.ok())
        return false;
    if (type)
        *type = itemType;
    if (headerSize)
        *headerSize = itemHeaderSize;
    if (payloadSize)
        *payloadSize = itemPayloadSize;
    return true;
}

size_t CapBase::declaredItemSize(const unsigned char* data)
{
    int headerSize = 0;
    int payloadSize = 0;
    if (!data)
        return 0;
    // Example: 04 0C gives 2 + 12 = 14 bytes.
    parse(const_cast<unsigned char*>(data), nullptr, &headerSize, &payloadSize);
    return static_cast<size_t>(headerSize) + static_cast<size_t>(payloadSize);
}

CapBytes CapBase::serialize() const
{
    // Sizes above 255 lose their high byte here; CapAllCapability overrides this with a 16-bit
    // size.
    return {static_cast<unsigned char>(m_type), static_cast<unsigned char>(m_payloadSize & 0xFF)};
}

std::string CapBase::toString() const
{
    // Example: type 11 with payload 5 gives "[type=0x0b size=00005] ".
    return capwire::format("[type=0x%02x size=%05d] ", m_type, m_payloadSize);
}

void CapBase::print(FILE* out) const
{
    std::fprintf(out ? out : stdout, "%s\n", toString().c_str());
}

void CapBase::dump(FILE* out) const
{
    FILE* stream = out ? out : stdout;
    for (unsigned char byte : serialize())
        std::fprintf(stream, "%02x\n", byte);
}

void CapBase::keepTrailingPayload(const unsigned char* data, size_t available, size_t knownBytes)
{
    const size_t end = static_cast<size_t>(m_headerSize) + static_cast<size_t>(m_payloadSize);
    // Example: header 3, payload 10, knownBytes 8: item bytes 8 to 12 are kept, fewer when fewer
    // were received.
    m_trailingPayload = capwire::slice(data, available, knownBytes, end);
}

// Compares identity, not contents: a default-built item with the same fields is not the null item.
bool CapBase::isNullObject() const { return this == getNullObject(); }

const CapBase* CapBase::getNullObject()
{
    // Built on first use and shared by every caller.
    static const CapBase nullItem;
    return &nullItem;
}

// --- CapAllCapability ---------------------------------------------------

void CapAllCapability::initialize()
{
    CapBase::initialize(kType, 3, 0);
    m_reserved1 = 0;
}

void CapAllCapability::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    setCapabilityType(reader.u8());
    setPayloadSize(reader.u16le());
    setHeaderSize(3);
    // Type, then a 16-bit little-endian size, then the reserved byte: 4 bytes read.
    m_reserved1 = reader.u8();
}

CapBytes CapAllCapability::serialize() const
{
    const int size = getPayloadSize();
    // Example: payload size 0x0123 with reserved 0 gives 00 23 01 00.
    return {static_cast<unsigned char>(getCapabilityType()), static_cast<unsigned char>(size & 0xFF),
            static_cast<unsigned char>((size >> 8) & 0xFF), m_reserved1};
}

std::string CapAllCapability::toString() const
{
    return CapBase::toString() + "(AllCapability)" + "\n" +
           capwire::format("headerSize=%d, payloadSize=%d", getHeaderSize(), getPayloadSize());
}
