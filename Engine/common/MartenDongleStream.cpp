/*
 * Applies the framer's length rule to a 12-byte header and keeps the buffer bookkeeping: read into
 * WriteSpace, Commit the count, then alternate Next and Consume until NeedMore.
 */
#include "Engine/common/MartenDongleStream.h"

#include <cstring>

#include "Base/ByteReader.h"

size_t MartenDongleStreamFramer::MessageLength(const uint8_t* header)
{
    // Reads the report id, three skipped bytes, the command id and the little-endian payload
    // length. For example, report id 3 with length 500 gives 1024, while length 1013 gives 0,
    // since 1024 minus 12 leaves 1012.
    ByteReader reader(header, marten::kHeaderSize);
    const uint8_t reportId = reader.u8();
    reader.skip(3);
    reader.u32le(); // command id
    const uint32_t payloadLength = reader.u32le();
    if (!reader.ok())
        return 0;
    const size_t classSize = marten::MessageSizeOfReportId(reportId);
    if (classSize == 0)
        return 0;
    if (payloadLength == 0)
        return marten::kHeaderSize;
    if (payloadLength > classSize - marten::kHeaderSize)
        return 0;
    return classSize;
}

void MartenDongleStreamFramer::Commit(size_t count)
{
    m_filled += count <= WriteRoom() ? count : WriteRoom();
}

MartenDongleStreamFramer::Status MartenDongleStreamFramer::Next(const uint8_t*& message, size_t& length)
{
    if (m_failed)
        return Status::Error;
    if (m_filled < marten::kHeaderSize)
        return Status::NeedMore;
    const size_t messageLength = MessageLength(m_buffer);
    if (messageLength == 0) {
        m_failed = true;
        return Status::Error;
    }
    if (m_filled < messageLength)
        return Status::NeedMore;
    // Kept so Consume knows how much to drop; a second Next before Consume hands out the same
    // message.
    m_front = messageLength;
    message = m_buffer;
    length = messageLength;
    return Status::Message;
}

void MartenDongleStreamFramer::Consume()
{
    if (m_front == 0)
        return;
    std::memmove(m_buffer, m_buffer + m_front, m_filled - m_front);
    m_filled -= m_front;
    m_front = 0;
}
