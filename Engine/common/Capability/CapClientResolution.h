#pragma once
// Item 11: whether the projector takes a desktop size chosen from a fixed
// list, and which sizes (resolution IDs) it accepts.
//
// Wire form (reader, writer and size agree): type, 16-bit payload size, the
// function support flag, reserved1, reserved2, then one byte per ID; the
// payload size is 3 + the number of IDs.
#include <string>

#include "Engine/common/Capability/CapBase.h"
#include "Engine/common/Capability/CapBits.h"

class LUMORA_EXPORT CapClientResolution : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapClientResolution)
public:
    static constexpr int kType = 11;
    // Flag and the two reserved bytes.
    static constexpr int kFixedPayload = 3;
    static constexpr size_t kMaxResolutionIDs = 0xFFFF - kFixedPayload;

    CapClientResolution() { initialize(); }
    CapClientResolution(unsigned char flag, unsigned char reserved1, unsigned char reserved2, const CapBytes& ids)
    {
        initialize(flag, reserved1, reserved2, ids);
    }

    void initialize();
    void initialize(unsigned char flag, unsigned char reserved1, unsigned char reserved2, const CapBytes& ids);
    void initialize(const unsigned char* data, size_t available);

    void setFunctionSupportFlag(unsigned char value) { m_flag = value; }
    unsigned char getFunctionSupportFlag() const { return m_flag; }
    bool isSupportClientResolution() const { return capbits::test(m_flag, 0); }
    void setSupportClientResolution(bool on) { capbits::assign(m_flag, 0, on); }
    void setReserved1(unsigned char value) { m_reserved1 = value; }
    void setReserved2(unsigned char value) { m_reserved2 = value; }
    unsigned char getReserved1() const { return m_reserved1; }
    unsigned char getReserved2() const { return m_reserved2; }

    CapBytes getResolutionIDs() const { return m_ids; }
    // Replaces the list as given (repeats stay); the payload size follows.
    void setResolutionIDs(const CapBytes& ids);
    // on: appends the ID unless listed; off: removes it when listed. The
    // payload size follows.
    void setSupportResolutionID(unsigned char id, bool on);
    bool isSupportResolutionID(unsigned char id) const;

    static const char* resolutionName(unsigned char id);

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    void updatePayloadSize() { setPayloadSize(static_cast<int>(kFixedPayload + m_ids.size())); }

    unsigned char m_flag = 0;
    unsigned char m_reserved1 = 0;
    unsigned char m_reserved2 = 0;
    CapBytes m_ids;
};
