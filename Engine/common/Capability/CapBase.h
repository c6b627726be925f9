#pragma once
// The base of every capability item: the item header (type, header size,
// payload size), the item's bytes and text, and the shared null item.
//
// Every item class offers the same reading forms:
//   - from a pointer and the number of bytes received there (the form all
//     peer input goes through: nothing is read past those bytes, a field
//     beyond them reads as 0);
//   - from a byte vector (bounded by the vector's length);
//   - from a bare pointer to a whole item (bounded by the extent the item's
//     own header declares);
//   - from another item of the same class, through its wire form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"

using CapBytes = std::vector<unsigned char>;
// The element list of a list item (frame-buffer resolutions, rectangle
// encodings, movie sending formats); the item owns the list and its elements.
template <class Info>
using CapInfoList = std::vector<std::unique_ptr<Info>>;

class LUMORA_EXPORT CapBase {
public:
    // Size of the capability area of a received command.
    static constexpr size_t kReceivedAreaSize = 1024;
    static constexpr int kNullType = 255;

    CapBase();
    CapBase(int type, int headerSize, int payloadSize);
    explicit CapBase(unsigned char* data);
    CapBase(const unsigned char* data, size_t available);
    CapBase(const CapBase& other);
    CapBase& operator=(const CapBase&) = delete;
    // Virtual so that an item a caller took out of its block can be deleted
    // through this base.
    virtual ~CapBase();

    void initialize();
    void initialize(int type, int headerSize, int payloadSize);
    void initialize(unsigned char* data);
    void initialize(const unsigned char* data, size_t available);
    void initialize(const CapBytes& bytes);
    void initialize(const CapBase& other);

    void setCapabilityType(int type) { m_type = type; }
    void setHeaderSize(int headerSize) { m_headerSize = headerSize; }
    void setPayloadSize(int payloadSize) { m_payloadSize = payloadSize; }
    int getCapabilityType() const { return m_type; }
    int getHeaderSize() const { return m_headerSize; }
    int getPayloadSize() const { return m_payloadSize; }

    // Reads one item header: 2 bytes for types 1 to 8, else 3 (16-bit
    // little-endian size).
    static void parse(unsigned char* data, int* type, int* headerSize, int* payloadSize);
    // The same within the bytes received; false (and nothing stored) when
    // the header does not fit in them.
    static bool parse(const unsigned char* data, size_t available, int* type, int* headerSize, int* payloadSize);
    static int headerSizeOfType(int type) { return (type < 1 || type > 8) ? 3 : 2; }
    // Header plus declared payload of the item at data (its header read as
    // a whole): the bound of the bare-pointer reading forms.
    static size_t declaredItemSize(const unsigned char* data);

    virtual CapBytes serialize() const;
    virtual std::string toString() const;

    void print(FILE* out) const;
    void dump(FILE* out) const;

    bool isNullObject() const;
    static const CapBase* getNullObject();

protected:
    // Payload bytes received beyond the fields an item knows (from the item's
    // first byte + knownBytes to the end of its declared payload, cut at the
    // bytes received). They are written back unchanged, so a received item
    // re-serialises as it came.
    void keepTrailingPayload(const unsigned char* data, size_t available, size_t knownBytes);
    void clearTrailingPayload() { m_trailingPayload.clear(); }
    const CapBytes& trailingPayload() const { return m_trailingPayload; }

private:
    CapBytes m_trailingPayload;
    int m_type = kNullType;
    int m_headerSize = 2;
    int m_payloadSize = 0;
};

// Declares the reading and copying forms every item class shares; each class
// defines initialize(const unsigned char*, size_t) and initialize().
#define LUMORA_CAP_ITEM_FORMS(Class)                                                                    \
public:                                                                                                 \
    Class(const Class& other) : CapBase() { initialize(other); }                                        \
    explicit Class(const CapBytes& bytes) : CapBase() { initialize(bytes); }                            \
    explicit Class(unsigned char* data) : CapBase() { initialize(data); }                               \
    Class(const unsigned char* data, size_t available) : CapBase() { initialize(data, available); }     \
    Class& operator=(const Class&) = delete;                                                            \
    void initialize(const Class& other)                                                                 \
    {                                                                                                   \
        const CapBytes bytes = other.serialize();                                                       \
        initialize(bytes.data(), bytes.size());                                                         \
    }                                                                                                   \
    void initialize(const CapBytes& bytes) { initialize(bytes.data(), bytes.size()); }                  \
    void initialize(unsigned char* data) { initialize(data, CapBase::declaredItemSize(data)); }

// Type 0: heads every block; its payload is its reserved byte followed by
// every other item of the block, so its payload size is kept by the block.
class LUMORA_EXPORT CapAllCapability : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapAllCapability)
public:
    static constexpr int kType = 0;

    CapAllCapability() { initialize(); }

    void initialize();
    void initialize(const unsigned char* data, size_t available);

    void setReserved1(unsigned char value) { m_reserved1 = value; }
    unsigned char getReserved1() const { return m_reserved1; }

    // Type, the stored payload size (the block's) and the reserved byte; the
    // block writes the items that follow.
    CapBytes serialize() const override;
    std::string toString() const override;

private:
    unsigned char m_reserved1 = 0;
};
