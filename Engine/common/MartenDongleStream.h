#pragma once
// Cuts the byte stream the dongle simulator sends into whole control
// messages. A header with payload length 0 is a 12-byte message; any other
// message is as long as its report id's size class. A report id without a
// size class, or a payload longer than the class holds, makes the stream
// unusable: nothing more can be framed from it.
#include <cstddef>
#include <cstdint>

#include "Base/LumoraExport.h"
#include "Engine/common/MartenDongleProtocol.h"

class LUMORA_EXPORT MartenDongleStreamFramer {
public:
    enum class Status { NeedMore, Message, Error };

    // Room for two whole messages, so a read never has to be shortened below
    // the largest message.
    static constexpr size_t kCapacity = 2 * marten::kMaxMessageSize;

    // Where the next read goes, and how many bytes fit there.
    uint8_t* WriteSpace() { return m_buffer + m_filled; }
    size_t WriteRoom() const { return kCapacity - m_filled; }
    // Takes count bytes just read into WriteSpace() (at most WriteRoom()).
    void Commit(size_t count);

    // The first complete message, if any: it stays in front until Consume().
    Status Next(const uint8_t*& message, size_t& length);
    void Consume();

    size_t Buffered() const { return m_filled; }

    // The length of the message that starts with these header bytes, or 0
    // when the header cannot start a message.
    static size_t MessageLength(const uint8_t* header);

private:
    uint8_t m_buffer[kCapacity] = {};
    size_t m_filled = 0;
    size_t m_front = 0; // length of the message handed out by Next, 0 when none
    bool m_failed = false;
};
