/*
 * Reads and writes extended parameters as elements, each an 8-byte header (a little-endian id
 * word, then a little-endian length word) followed by that many value bytes, with compound values
 * nesting further elements. Decoders walk a compound value with ElementWalker, which asks
 * GetVaskParam to bound each element against the bytes left and then skips past it. Encoders write
 * at a caller's position and add the element's full size to *count, so consecutive calls append.
 * Compound encoders write their children first and then back-fill their own header length as
 * written - 8. Encoders with a size mode only add the size from the matching Get...TlvLength
 * function when given a null position, so a buffer can be sized first and filled by a second call.
 */
#include "Engine/common/VaskExtParam.h"

#include <algorithm>
#include <cstring>

#include "Base/ByteReader.h"
#include "Base/ByteWriter.h"
#include "Engine/common/VaskTextCodec.h"

namespace {

using u8 = uint8_t;
using u32 = uint32_t;

// Reads the first four bytes little-endian; the caller must already know that four bytes are
// there.
u32 ReadU32(const u8* value) { return ByteReader(value, 4).u32le(); }

// One element met while walking a compound value.
struct Element {
    u32 id = 0;
    // Points into the walked buffer rather than at a copy; it is null whenever the element carries
    // no value bytes.
    const u8* value = nullptr;
    u32 length = 0;
};

// Walks the elements of one compound value: each step reads the element at
// the current position over the bytes that remain, then moves past it.
class ElementWalker {
public:
    // The reader covers exactly value..value+length, and the codec is held by reference, so it
    // must outlive the walker.
    ElementWalker(const VaskExtParam& codec, const u8* value, u32 length) : m_codec(codec), m_reader(value, length) {}

    u32 remaining() const { return static_cast<u32>(m_reader.remaining()); }
    // Done only at exactly zero bytes left; 1 to 7 stray bytes make the next call to next fail
    // rather than ending the walk cleanly.
    bool done() const { return m_reader.remaining() == 0; }

    // False when fewer than 8 bytes remain or the element overruns the value.
    bool next(Element& element)
    {
        // GetVaskParam checks that the element's declared length fits within the bytes still
        // unread, not within the whole value.
        const u32 id = m_codec.GetVaskParam(m_reader.current(), remaining(), &element.value, &element.length);
        if (id == VASK_PARAM_INVALID)
            return false;
        element.id = id;
        // A header that sits exactly at the end comes back with length 0 whatever it declares, so
        // this skips just the 8 header bytes and the walk ends.
        m_reader.skip(VASK_ELEMENT_HEADER_SIZE + static_cast<size_t>(element.length));
        return true;
    }

private:
    const VaskExtParam& m_codec;
    ByteReader m_reader;
};

// Adds size to the running count; the common tail of every encoder.
bool Count(u32* count, u32 size)
{
    // A null counter fails the encoder; the size is added rather than stored, so one counter
    // totals a run of elements.
    if (!count)
        return false;
    *count += size;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Element primitives

VaskExtParam::u32 VaskExtParam::GetParamID(const u8* position) const
{
    // No bounds check is made: the caller must guarantee four readable bytes.
    return position ? ReadU32(position) : VASK_PARAM_INVALID;
}

VaskExtParam::u32 VaskExtParam::GetLength(const u8* position) const
{
    // The length is the second word of the header, at offset 4.
    return position ? ReadU32(position + 4) : VASK_PARAM_INVALID;
}

// Returns the element's id and hands back its value and length, or VASK_PARAM_INVALID when the
// header does not fit or the declared length overruns. Either out-pointer may be null.
VaskExtParam::u32 VaskExtParam::GetVaskParam(const u8* position, u32 available, const u8** value, u32* length) const
{
    if (!position || available < VASK_ELEMENT_HEADER_SIZE)
        return VASK_PARAM_INVALID;
    ByteReader reader(position, available);
    const u32 id = reader.u32le();
    const u32 declared = reader.u32le();
    if (available == VASK_ELEMENT_HEADER_SIZE) {
        // A header with nothing after it has no value, whatever it declares.
        if (value)
            *value = nullptr;
        if (length)
            *length = 0;
        return id;
    }
    // The comparison subtracts from available instead of adding to declared, so a huge declared
    // length cannot wrap. Example: with 20 bytes available, declared 12 fits, while declared 13 is
    // rejected.
    if (declared > available - VASK_ELEMENT_HEADER_SIZE)
        return VASK_PARAM_INVALID;
    if (value)
        *value = declared ? reader.current() : nullptr;
    if (length)
        *length = declared;
    return id;
}

bool VaskExtParam::SetParamID(u8* position, u32 id) const
{
    if (!position)
        return false;
    ByteWriter(position, 4).u32le(id);
    return true;
}

bool VaskExtParam::SetLength(u8* position, u32 length) const
{
    if (!position)
        return false;
    ByteWriter(position + 4, 4).u32le(length);
    return true;
}

bool VaskExtParam::SetHeader(u8* position, u32 id, u32 length) const
{
    // Fails only on a null position, because neither half of the header checks anything else.
    return SetParamID(position, id) && SetLength(position, length);
}

bool VaskExtParam::Set32bit(u8* position, u32* count, u32 id, u32 value) const
{
    // This calls SetFixedU32 without size mode, so a null position fails here instead of counting
    // 12 bytes.
    return SetFixedU32(position, count, id, value, false);
}

// ---------------------------------------------------------------------------
// Decoders

bool VaskExtParam::GetEmpty(const u8* value, u32 length, u32* slot) const
{
    // An empty slot's value is itself a nested U32 element, 8 header bytes plus a 4-byte word,
    // which is why exactly 12 bytes are required.
    if (!slot || length != 12)
        return false;
    const u8* inner = nullptr;
    u32 innerLength = 0;
    if (GetVaskParam(value, length, &inner, &innerLength) != VASK_PARAM_U32)
        return false;
    return GetU32(inner, innerLength, slot);
}

// Exactly 4 bytes are required; a longer or shorter value is rejected and *out is left unchanged.
bool VaskExtParam::GetU32(const u8* value, u32 length, u32* out) const
{
    if (!out || !value || length != 4)
        return false;
    *out = ReadU32(value);
    return true;
}

// The port travels as a full 32-bit word, and only its low 16 bits are kept. Example: the word
// 70000 gives 70000 - 65536 = 4464.
bool VaskExtParam::GetFCNPort(const u8* value, u32 length, uint16_t* out) const
{
    u32 word = 0;
    if (!out || !GetU32(value, length, &word))
        return false;
    *out = static_cast<uint16_t>(word);
    return true;
}

bool VaskExtParam::GetClientResolution(const u8* value, u32 length, u8* out) const
{
    // Exactly one byte is required.
    if (!out || !value || length != 1)
        return false;
    *out = value[0];
    return true;
}

bool VaskExtParam::GetSoundParam(const u8* value, u32 length, bool* flag1, bool* flag2) const
{
    // Only the first two bytes are read, and any padding after them is ignored. A flag is true
    // only when its byte is exactly 1, so a byte of 2 reads as false.
    if (!value || length < 2)
        return false;
    if (flag1)
        *flag1 = value[0] == 1;
    if (flag2)
        *flag2 = value[1] == 1;
    return true;
}

bool VaskExtParam::GetStringData(const u8* value, u32 length, std::wstring* text) const
{
    // A zero-length string is rejected, so a user or attender whose name element is empty fails to
    // decode as a whole.
    if (!text || !value || length == 0)
        return false;
    VaskTextCodec::AppendUtf16(value, length, *text);
    return true;
}

bool VaskExtParam::GetPJID(const u8* value, u32 length, VASK_PARAM_DATA_PJ_ID* out) const
{
    // The value must be exactly the size of the record; nothing shorter or longer is accepted.
    if (!out || !value || length != sizeof(VASK_PARAM_DATA_PJ_ID))
        return false;
    ByteReader reader(value, length);
    reader.read(out->uniqueInfo, sizeof out->uniqueInfo);
    reader.read(out->ipAddress, sizeof out->ipAddress);
    std::memset(out->name, 0, sizeof out->name);
    const u8* name = reader.current();
    // Name bytes are copied up to the first NUL or the end of the field, each one widened to char.
    // The final byte is then forced to 0, so a name that fills the field loses its last character.
    for (size_t i = 0; i < sizeof out->name && name[i]; ++i)
        out->name[i] = static_cast<char>(name[i]);
    out->name[sizeof out->name - 1] = 0;
    return true;
}

bool VaskExtParam::GetPJList(const u8* value, u32 length, VASK_PJ_ID_LIST* out) const
{
    // The value starts with a count word, and length must exceed it.
    if (!out || !value || length <= 4)
        return false;
    const u32 wanted = ReadU32(value);
    ElementWalker walker(*this, value + 4, length - 4);
    // Elements with any other id are skipped and not counted. Running out of bytes before the
    // counted projectors are found fails, and elements after the last counted one are never read.
    // Projectors are appended to out, which is not cleared first.
    for (u32 taken = 0; taken < wanted;) {
        Element element;
        if (!walker.next(element))
            return false;
        if (element.id != VASK_PARAM_PJID)
            continue;
        VASK_PARAM_DATA_PJ_ID projector;
        if (!GetPJID(element.value, element.length, &projector))
            return false;
        out->push_back(projector);
        ++taken;
    }
    return true;
}

bool VaskExtParam::GetUserID(const u8* value, u32 length, VASK_USER_ID* out) const
{
    // Shortest acceptable user: ids 2 and 12 (12 bytes each), a one-character
    // name (10) and a sound element of at least 3 bytes (11).
    if (!out || !value || length < 45)
        return false;
    // Each kind of element is taken from its first occurrence only, and later duplicates are
    // skipped without being checked.
    out->name.clear();
    bool name = false, id = false, sound = false, color = false, pad = false;
    ElementWalker walker(*this, value, length);
    while (!walker.done()) {
        Element element;
        if (!walker.next(element))
            return false;
        bool valid = true;
        switch (element.id) {
        case VASK_PARAM_STRING_DATA:
            if (!name)
                valid = name = GetStringData(element.value, element.length, &out->name);
            break;
        case VASK_PARAM_U32:
            if (!id)
                valid = id = GetU32(element.value, element.length, &out->uniqueID);
            break;
        case VASK_PARAM_SOUND_PARAM:
            if (!sound)
                valid = sound = GetSoundParam(element.value, element.length, &out->soundFlag1, &out->soundFlag2);
            break;
        case VASK_PARAM_USER_COLOR:
            if (!color)
                valid = color = GetU32(element.value, element.length, &out->color);
            break;
        case VASK_PARAM_HAS_CONTROL_PAD:
            // The pad element marks presence only; its length is never looked at.
            pad = true;
            break;
        default:
            break;
        }
        if (!valid)
            return false;
        // Once all five kinds have been seen, the walk stops at once, and any bytes after that
        // point are left unvalidated.
        if (name && id && sound && color && pad) {
            out->hasControlPad = true;
            return true;
        }
    }
    out->hasControlPad = false;
    // Without a pad element the whole value must walk cleanly, and four kinds are still required.
    return name && id && sound && color;
}

bool VaskExtParam::GetUserList(const u8* value, u32 length, VASK_USER_ID_LIST* out) const
{
    if (!out || !value || length <= 4)
        return false;
    const u32 wanted = ReadU32(value);
    ElementWalker walker(*this, value + 4, length - 4);
    // Both full users and empty slots count toward the leading count. An empty slot carries only
    // its slot number in uniqueID and sets isEmpty, and elements with other ids are skipped.
    for (u32 taken = 0; taken < wanted;) {
        Element element;
        if (!walker.next(element))
            return false;
        VASK_USER_ID user;
        if (element.id == VASK_PARAM_USER_ID) {
            if (!GetUserID(element.value, element.length, &user))
                return false;
        } else if (element.id == VASK_PARAM_EMPTY) {
            if (!GetEmpty(element.value, element.length, &user.uniqueID))
                return false;
            user.isEmpty = true;
        } else {
            continue;
        }
        out->push_back(std::move(user));
        ++taken;
    }
    return true;
}

bool VaskExtParam::GetFCNParam(const u8* value, u32 length, VASK_FCN_PARAMS* out, bool requireDeviceCount) const
{
    if (!out)
        return false;
    *out = VASK_FCN_PARAMS{};
    bool protocol = false, connType = false, version = false, port = false, devices = false, enc = false;
    ElementWalker walker(*this, value, length);
    while (!walker.done()) {
        Element element;
        if (!walker.next(element))
            return false; // an overrun or 1 to 7 bytes left over
        bool valid = true;
        switch (element.id) {
        case VASK_PARAM_FCN_PROTOCOL:
            if (!protocol)
                valid = protocol = GetFCNProtocol(element.value, element.length, &out->protocol);
            break;
        case VASK_PARAM_FCN_CONN_TYPE:
            if (!connType)
                valid = connType = GetFCNConnType(element.value, element.length, &out->connType);
            break;
        case VASK_PARAM_FCN_VERSION:
            if (!version)
                valid = version = GetFCNVersion(element.value, element.length, &out->version);
            break;
        case VASK_PARAM_FCN_PORT:
            if (!port)
                valid = port = GetFCNPort(element.value, element.length, &out->port);
            break;
        case VASK_PARAM_NUM_OF_DEVICE:
            if (!devices)
                valid = devices = GetNumOfDevice(element.value, element.length, &out->numOfDevice);
            break;
        case VASK_PARAM_ENC:
            if (!enc)
                valid = enc = GetEnc(element.value, element.length, &out->encParams);
            break;
        // Data formats may repeat, and each one is appended; every other kind is taken once, from
        // its first occurrence.
        case VASK_PARAM_FCN_DATA_FORMAT: {
            VASK_FCN_DATA_FORMAT format;
            valid = GetFCNDataFormat(element.value, element.length, &format);
            if (valid)
                out->dataFormats.push_back(format);
            break;
        }
        default:
            break;
        }
        if (!valid)
            return false;
    }
    // Protocol and connection type are always required. A port is required only when the
    // connection type is 2, and a device count only when the caller asks for one. An empty value
    // therefore fails, because no protocol is present.
    return protocol && connType && (out->connType != 2 || port) && (!requireDeviceCount || devices);
}

bool VaskExtParam::GetEnc(const u8* value, u32 length, VASK_FCN_ENC_PARAMS* out) const
{
    if (!out)
        return false;
    // Only a type element and an octet-string key are recognised, and every other id is passed
    // over.
    bool type = false, key = false;
    ElementWalker walker(*this, value, length);
    while (!walker.done()) {
        Element element;
        if (!walker.next(element))
            return false;
        if (element.id == VASK_PARAM_ENC_TYPE && !type) {
            if (!GetEncType(element.value, element.length, &out->encType))
                return false;
            type = true;
        } else if (element.id == VASK_PARAM_OCTET_STRING && !key) {
            // The key field holds 8 bytes: a longer key is cut, a shorter one zero-padded.
            std::memset(out->key, 0, sizeof out->key);
            if (element.length)
                std::memcpy(out->key, element.value, std::min<u32>(element.length, sizeof out->key));
            key = true;
        }
        // Returning as soon as both are found leaves the rest of the value unread. Reaching the
        // end without both returns false.
        if (type && key)
            return true;
    }
    return false;
}

bool VaskExtParam::GetFCNDataFormat(const u8* value, u32 length, VASK_FCN_DATA_FORMAT* out) const
{
    // At least 8 bytes are needed, and bytes after the two words are ignored.
    if (!out || !value || length < 8)
        return false;
    ByteReader reader(value, length);
    out->deviceNo = reader.u32le();
    out->dataFormat = reader.u32le();
    return true;
}

bool VaskExtParam::GetOctetString(const u8* value, u32 length, u8* destination, u32 destinationSize) const
{
    // A zero length succeeds without touching destination, even when value or destination is null.
    if (length == 0)
        return true;
    if (!value || !destination || destinationSize < length)
        return false;
    std::memcpy(destination, value, length);
    return true;
}

bool VaskExtParam::GetInvoice(const u8* value, u32 length, VASK_USER_ID* from, VASK_USER_ID_LIST* toList) const
{
    if (!from || !toList || !value || length <= 4)
        return false;
    // The count covers the recipients only. The sender is optional and uncounted, and only its
    // first occurrence is read.
    const u32 wanted = ReadU32(value);
    bool haveFrom = false;
    ElementWalker walker(*this, value + 4, length - 4);
    // The loop ends once the counted recipients are read, so a sender placed after the last
    // recipient is never decoded. Recipients are appended to toList.
    for (u32 taken = 0; taken < wanted;) {
        Element element;
        if (!walker.next(element))
            return false;
        if (element.id == VASK_PARAM_FROM_USER_ID && !haveFrom) {
            if (!GetFromUserID(element.value, element.length, from))
                return false;
            haveFrom = true;
        } else if (element.id == VASK_PARAM_TO_USER_ID) {
            VASK_USER_ID user;
            if (!GetToUserID(element.value, element.length, &user))
                return false;
            toList->push_back(std::move(user));
            ++taken;
        }
    }
    return true;
}

bool VaskExtParam::GetRWDControlMode(const u8* value, u32 length, u32* mode, VASK_USER_ID* user) const
{
    if (!mode || !value || length < 4)
        return false;
    *mode = ReadU32(value);
    // Modes other than VASK_MDR_CONTROL_GENERAL carry nothing more, so user may be null and is
    // left untouched.
    if (*mode != VASK_MDR_CONTROL_GENERAL)
        return true;
    // The moderator's user element follows the mode at once; its id word is not checked.
    const u8* inner = nullptr;
    u32 innerLength = 0;
    if (!user || GetVaskParam(value + 4, length - 4, &inner, &innerLength) == VASK_PARAM_INVALID)
        return false;
    return GetUserID(inner, innerLength, user);
}

bool VaskExtParam::GetSharedInformationParameter(const u8* value, u32 length, u32* imageDelivery, u32* thumbnail,
                                                 VASK_FCN_ENC_PARAMS* enc) const
{
    if (!value || length < 8)
        return false;
    ByteReader reader(value, length);
    const u32 first = reader.u32le();
    const u32 second = reader.u32le();
    // The two words are stored before the optional encryption element is examined, so they stay
    // set even when that element then fails.
    if (imageDelivery)
        *imageDelivery = first;
    if (thumbnail)
        *thumbnail = second;
    // The encryption element is optional: fewer than 8 further bytes, or a different id, counts as
    // absent and succeeds.
    if (length - 8 < 8 || GetParamID(value + 8) != VASK_PARAM_ENC)
        return true;
    const u8* inner = nullptr;
    u32 innerLength = 0;
    if (GetVaskParam(value + 8, length - 8, &inner, &innerLength) == VASK_PARAM_INVALID)
        return false;
    VASK_FCN_ENC_PARAMS scratch;
    // A malformed encryption element fails the call even when the caller passed no enc; the
    // scratch record exists only to validate it.
    return GetEnc(inner, innerLength, enc ? enc : &scratch);
}

bool VaskExtParam::GetPassword(const u8* value, u32 length, u32* kind, u32* count, u8* destination,
                               u32 destinationSize) const
{
    if (!value || length < 4)
        return false;
    if (kind)
        *kind = ReadU32(value);
    // The value is a kind word followed by the password bytes. Example: a length of 10 gives a
    // count of 6.
    const u32 bytes = length - 4;
    if (count)
        *count = bytes;
    // A caller can pass a null destination to learn the count first; kind and count are already
    // set by the time a buffer that is too small is rejected.
    if (!destination || bytes == 0)
        return true;
    if (destinationSize < bytes)
        return false;
    std::memcpy(destination, value + 4, bytes);
    return true;
}

bool VaskExtParam::GetRandomData(const u8* value, u32 length, u8* buffer) const
{
    if (!buffer)
        return false;
    // The copy happens even when the result is false. Example: a 4-byte value is copied into
    // buffer, and the call still returns false because fewer than 6 bytes arrived.
    if (value && length)
        std::memcpy(buffer, value, std::min(length, VASK_RANDOM_DATA_BUFFER_SIZE));
    return length >= 6;
}

bool VaskExtParam::GetAttenderID(const u8* value, u32 length, VASK_ATTENDER_ID* out) const
{
    if (!out)
        return false;
    out->name.clear();
    // This is GetUserID without the sound and pad elements: each kind is taken from its first
    // occurrence, and the whole value must walk cleanly.
    bool name = false, id = false, color = false;
    ElementWalker walker(*this, value, length);
    while (!walker.done()) {
        Element element;
        if (!walker.next(element))
            return false;
        bool valid = true;
        if (element.id == VASK_PARAM_STRING_DATA && !name)
            valid = name = GetStringData(element.value, element.length, &out->name);
        else if (element.id == VASK_PARAM_U32 && !id)
            valid = id = GetU32(element.value, element.length, &out->uniqueID);
        else if (element.id == VASK_PARAM_USER_COLOR && !color)
            valid = color = GetU32(element.value, element.length, &out->color);
        if (!valid)
            return false;
    }
    return name && id && color;
}

bool VaskExtParam::GetAttenderList(const u8* value, u32 length, VASK_ATTENDER_LIST* out) const
{
    if (!out || !value || length <= 4)
        return false;
    const u32 wanted = ReadU32(value);
    ElementWalker walker(*this, value + 4, length - 4);
    // Works like GetPJList: elements other than attenders are skipped, and attenders are appended
    // to out until the count is reached.
    for (u32 taken = 0; taken < wanted;) {
        Element element;
        if (!walker.next(element))
            return false;
        if (element.id != VASK_PARAM_ATTENDER_ID)
            continue;
        VASK_ATTENDER_ID attender;
        if (!GetAttenderID(element.value, element.length, &attender))
            return false;
        out->push_back(std::move(attender));
        ++taken;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Encoder helpers

bool VaskExtParam::SetFixedU32(u8* position, u32* count, u32 id, u32 value, bool sizeMode) const
{
    // With a null position only size mode succeeds, and it only counts the 12 bytes; without size
    // mode the call fails.
    if (!position)
        return sizeMode && Count(count, 12);
    // Writing needs a counter, because the count is how callers find the next free position.
    if (!count)
        return false;
    SetHeader(position, id, 4);
    ByteWriter(position + 8, 4).u32le(value);
    return Count(count, 12);
}

bool VaskExtParam::SetByte(u8* position, u32* count, u32 id, u8 value) const
{
    // With no position the element is only counted, as 9 bytes, so this encoder always works in
    // size mode; a position without a counter fails.
    if (!position || !count)
        return Count(count, 9);
    SetHeader(position, id, 1);
    position[8] = value;
    return Count(count, 9);
}

bool VaskExtParam::SetEmptyElement(u8* position, u32* count, u32 id) const
{
    // The element is a bare 8-byte header with length 0; presence alone is the information.
    if (position && count)
        SetHeader(position, id, 0);
    return Count(count, 8);
}

bool VaskExtParam::SetBytes(u8* position, u32* count, u32 id, const u8* bytes, u32 length) const
{
    // Missing bytes with a non-zero length fail even in size mode.
    if (length && !bytes)
        return false;
    if (position && count) {
        SetHeader(position, id, length);
        if (length)
            std::memcpy(position + 8, bytes, length);
    }
    return Count(count, 8 + length);
}

// ---------------------------------------------------------------------------
// Encoders without size mode

bool VaskExtParam::SetU32(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_U32, value, false); }
// Like SetU32 above, each of these writes one 12-byte element and fails, rather than sizing, when
// given a null position.
bool VaskExtParam::SetUserColor(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_USER_COLOR, value, false); }
bool VaskExtParam::SetFCNProtocol(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_FCN_PROTOCOL, value, false); }
bool VaskExtParam::SetFCNConnType(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_FCN_CONN_TYPE, value, false); }
bool VaskExtParam::SetFCNVersion(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_FCN_VERSION, value, false); }
bool VaskExtParam::SetFCNNumOfDevice(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_NUM_OF_DEVICE, value, false); }
bool VaskExtParam::SetEncType(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_ENC_TYPE, value, false); }
// The 16-bit port is widened to a full word; GetFCNPort keeps only the low 16 bits when decoding.
bool VaskExtParam::SetFCNPort(u8* position, u32* count, uint16_t port) const { return SetFixedU32(position, count, VASK_PARAM_FCN_PORT, port, false); }

bool VaskExtParam::SetEmpty(u8* position, u32* count, u32 slot) const
{
    if (!position || !count)
        return false;
    // Header length 12 covers the nested U32 element, so the whole slot is 20 bytes and matches
    // GetEmpty's length check.
    SetHeader(position, VASK_PARAM_EMPTY, 12);
    u32 inner = 0;
    if (!SetU32(position + 8, &inner, slot))
        return false;
    return Count(count, 8 + inner);
}

bool VaskExtParam::SetSoundParam(u8* position, u32* count, bool flag1, bool flag2) const
{
    if (!position || !count)
        return false;
    // A 4-byte value: two flag bytes followed by two zero bytes of padding, of which GetSoundParam
    // reads only the first two.
    SetHeader(position, VASK_PARAM_SOUND_PARAM, 4);
    position[8] = flag1 ? 1 : 0;
    position[9] = flag2 ? 1 : 0;
    position[10] = 0;
    position[11] = 0;
    return Count(count, 12);
}

bool VaskExtParam::SetStringData(u8* position, u32* count, const std::wstring& text) const
{
    if (!position || !count)
        return false;
    u8 buffer[VASK_TEXT_BUFFER_SIZE];
    // The text is converted into a stack buffer first, and its byte count becomes the header
    // length. GetStringDataTlvLength runs the same conversion, so sizing and writing agree.
    const u32 bytes = VaskTextCodec::ToUtf16(text, buffer);
    SetHeader(position, VASK_PARAM_STRING_DATA, bytes);
    std::memcpy(position + 8, buffer, bytes);
    return Count(count, 8 + bytes);
}

bool VaskExtParam::SetPJID(u8* position, u32* count, const VASK_PARAM_DATA_PJ_ID& projector) const
{
    if (!position || !count)
        return false;
    // The fields are laid back to back after the header, at offsets 8, 14 and 18. The name is
    // copied as its whole field, padding included.
    SetHeader(position, VASK_PARAM_PJID, sizeof projector);
    std::memcpy(position + 8, projector.uniqueInfo, sizeof projector.uniqueInfo);
    std::memcpy(position + 14, projector.ipAddress, sizeof projector.ipAddress);
    std::memcpy(position + 18, projector.name, sizeof projector.name);
    return Count(count, GetPJIDTlvLength());
}

bool VaskExtParam::SetEnc(u8* position, u32* count, const VASK_FCN_ENC_PARAMS& enc) const
{
    if (!position || !count)
        return false;
    // The type element and the key element are written at +8 first, counted into inner, and the
    // header is filled in last. The key always takes its full sizeof enc.key bytes.
    u32 inner = 0;
    if (!SetEncType(position + 8, &inner, enc.encType) ||
        !SetBytes(position + 8 + inner, &inner, VASK_PARAM_OCTET_STRING, enc.key, sizeof enc.key))
        return false;
    SetHeader(position, VASK_PARAM_ENC, inner);
    return Count(count, 8 + inner);
}

// ---------------------------------------------------------------------------
// Encoders with size mode

bool VaskExtParam::SetRWDVersion(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_RWD_VERSION, value, true); }
// These pass size mode, so a null position just adds 12 bytes to the counter.
bool VaskExtParam::SetMaxUserNum(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_MAX_USER_NUM, value, true); }
bool VaskExtParam::SetCurrentUserNum(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_CURRENT_USER_NUM, value, true); }
bool VaskExtParam::SetTransmitterInfo(u8* position, u32* count, u32 value) const { return SetFixedU32(position, count, VASK_PARAM_TRANSMITTER_INFO, value, true); }
// These byte elements each count 9 bytes: an 8-byte header and one value byte.
bool VaskExtParam::SetClientResolution(u8* position, u32* count, u8 value) const { return SetByte(position, count, VASK_PARAM_CLIENT_RESOLUTION, value); }
bool VaskExtParam::SetResolutionMultiUser(u8* position, u32* count, u8 value) const { return SetByte(position, count, VASK_PARAM_RESOLUTION_MULTI_USER, value); }
bool VaskExtParam::SetWebRTCParameter(u8* position, u32* count, u8 value) const { return SetByte(position, count, VASK_PARAM_WEBRTC_PARAMETER, value); }
// These presence-only elements each count 8 bytes: a header with no value.
bool VaskExtParam::SetDynamicClientResolution(u8* position, u32* count) const { return SetEmptyElement(position, count, VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION); }
bool VaskExtParam::SetHasControlPad(u8* position, u32* count) const { return SetEmptyElement(position, count, VASK_PARAM_HAS_CONTROL_PAD); }
bool VaskExtParam::SetFirstUser(u8* position, u32* count) const { return SetEmptyElement(position, count, VASK_PARAM_FIRST_USER); }

bool VaskExtParam::SetPJList(u8* position, u32* count, const VASK_PJ_ID_LIST& projectors) const
{
    // Size mode counts GetPJListTlvLength, that is 12 bytes plus one fixed projector size per
    // projector.
    if (!position)
        return Count(count, GetPJListTlvLength(projectors));
    if (!count)
        return false;
    // Children start at 12 because the count word sits at +8 and is written before them.
    u32 written = 12;
    ByteWriter(position + 8, 4).u32le(static_cast<u32>(projectors.size()));
    for (const auto& projector : projectors)
        if (!SetPJID(position + written, &written, projector))
            return false;
    SetHeader(position, VASK_PARAM_PJ_LIST, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetUserIDAs(u8* position, u32* count, u32 id, const VASK_USER_ID& user) const
{
    if (!position)
        return Count(count, GetUserIDTlvLength(user));
    if (!count)
        return false;
    // The header is written with a provisional length of 0 and corrected below, once the children
    // have been counted.
    SetHeader(position, id, 0); // provisional length
    u32 written = 8;
    // Children go out in the order id, colour, name and sound, with the pad element last when it
    // is set. GetUserID accepts any order, but with the pad last its early return falls at the end
    // of the value.
    if (!SetU32(position + written, &written, user.uniqueID) ||
        !SetUserColor(position + written, &written, user.color) ||
        !SetStringData(position + written, &written, user.name) ||
        !SetSoundParam(position + written, &written, user.soundFlag1, user.soundFlag2))
        return false;
    if (user.hasControlPad && !SetHasControlPad(position + written, &written))
        return false;
    SetLength(position, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetUserID(u8* position, u32* count, const VASK_USER_ID& user) const { return SetUserIDAs(position, count, VASK_PARAM_USER_ID, user); }
bool VaskExtParam::SetFromUserID(u8* position, u32* count, const VASK_USER_ID& user) const { return SetUserIDAs(position, count, VASK_PARAM_FROM_USER_ID, user); }
bool VaskExtParam::SetToUserID(u8* position, u32* count, const VASK_USER_ID& user) const { return SetUserIDAs(position, count, VASK_PARAM_TO_USER_ID, user); }

// The id is a parameter, so the same layout serves every user-list element id.
bool VaskExtParam::SetUserList(u8* position, u32* count, u32 id, const VASK_USER_ID_LIST& users) const
{
    if (!position)
        return Count(count, GetUserListTlvLength(users));
    if (!count)
        return false;
    u32 written = 12;
    // The count includes empty slots, because GetUserList counts both empty slots and full users.
    ByteWriter(position + 8, 4).u32le(static_cast<u32>(users.size()));
    for (const auto& user : users) {
        const bool ok = user.isEmpty ? SetEmpty(position + written, &written, user.uniqueID)
                                     : SetUserID(position + written, &written, user);
        if (!ok)
            return false;
    }
    SetHeader(position, id, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetFCNParam(u8* position, u32* count, const VASK_FCN_PARAMS& params) const
{
    if (!position)
        return Count(count, GetFCNParamsTlvLength(params));
    if (!count)
        return false;
    u32 written = 8;
    bool ok = SetFCNProtocol(position + written, &written, params.protocol) &&
              SetFCNConnType(position + written, &written, params.connType);
    // Zero-valued optional fields are omitted, so a version, port or device count of 0 is
    // indistinguishable from an absent one. An encryption type of 0 drops the whole encryption
    // element, and GetFCNParamsTlvLength applies the same tests.
    if (ok && params.version)
        ok = SetFCNVersion(position + written, &written, params.version);
    if (ok && params.port)
        ok = SetFCNPort(position + written, &written, params.port);
    if (ok && params.numOfDevice)
        ok = SetFCNNumOfDevice(position + written, &written, params.numOfDevice);
    if (ok && params.encParams.encType)
        ok = SetEnc(position + written, &written, params.encParams);
    for (size_t i = 0; ok && i < params.dataFormats.size(); ++i)
        ok = SetFCNDataFormat(position + written, &written, params.dataFormats[i]);
    if (!ok)
        return false;
    SetHeader(position, VASK_PARAM_FCN_PARAM, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetFCNDataFormat(u8* position, u32* count, const VASK_FCN_DATA_FORMAT& format) const
{
    // Always counts 16 bytes, but writes them only when both a position and a counter are given.
    if (position && count) {
        SetHeader(position, VASK_PARAM_FCN_DATA_FORMAT, 8);
        ByteWriter(position + 8, 4).u32le(format.deviceNo);
        ByteWriter(position + 12, 4).u32le(format.dataFormat);
    }
    return Count(count, 16);
}

bool VaskExtParam::SetOctetString(u8* position, u32* count, const u8* bytes, u32 length) const
{
    return SetBytes(position, count, VASK_PARAM_OCTET_STRING, bytes, length);
}

bool VaskExtParam::SetInvoice(u8* position, u32* count, const VASK_USER_ID* from, const VASK_USER_ID_LIST& toList) const
{
    if (!position)
        return Count(count, GetInvoiceTlvLength(from, toList));
    if (!count)
        return false;
    u32 written = 12;
    // The count word holds the recipients only, and the sender is written first without being
    // counted, which is the layout GetInvoice expects.
    ByteWriter(position + 8, 4).u32le(static_cast<u32>(toList.size()));
    if (from && !SetFromUserID(position + written, &written, *from))
        return false;
    for (const auto& user : toList)
        if (!SetToUserID(position + written, &written, user))
            return false;
    SetHeader(position, VASK_PARAM_INVOICE, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetRWDControlMode(u8* position, u32* count, u32 mode, const VASK_USER_ID& user) const
{
    if (!position)
        return Count(count, GetRWDControlModeTlvLength(mode, user));
    if (!count)
        return false;
    u32 written = 12;
    ByteWriter(position + 8, 4).u32le(mode);
    // The user element follows only for VASK_MDR_CONTROL_GENERAL, matching both GetRWDControlMode
    // and GetRWDControlModeTlvLength.
    if (mode == VASK_MDR_CONTROL_GENERAL && !SetUserID(position + written, &written, user))
        return false;
    SetHeader(position, VASK_PARAM_RWD_CONTROL_MODE, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetSharedInformationParameter(u8* position, u32* count, u32 imageDelivery, u32 thumbnail,
                                                 const VASK_FCN_ENC_PARAMS* enc) const
{
    if (!position)
        return Count(count, 16 + (enc ? GetFcnEncTlvLength() : 0));
    if (!count)
        return false;
    // Two words sit at +8 and +12, and the optional encryption element starts at 16.
    u32 written = 16;
    ByteWriter(position + 8, 4).u32le(imageDelivery);
    ByteWriter(position + 12, 4).u32le(thumbnail);
    if (enc && !SetEnc(position + written, &written, *enc))
        return false;
    SetHeader(position, VASK_PARAM_SHARED_INFORMATION_PARAMETER, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetScrambleData(u8* position, u32* count, u32 kind, const u8* bytes, u32 length, u32 id) const
{
    if (length && !bytes)
        return false;
    if (position && count) {
        // The value is a kind word followed by the bytes. Example: a 6-byte password gets header
        // length 10 and an 18-byte element, which GetPassword reads back as kind plus 6 bytes.
        SetHeader(position, id, length + 4);
        ByteWriter(position + 8, 4).u32le(kind);
        if (length)
            std::memcpy(position + 12, bytes, length);
    }
    return Count(count, 12 + length);
}

bool VaskExtParam::SetPassword(u8* position, u32* count, u32 kind, const u8* bytes, u32 length) const
{
    return SetScrambleData(position, count, kind, bytes, length, VASK_PARAM_PASSWORD);
}

bool VaskExtParam::SetSharedWbPin(u8* position, u32* count, u32 kind, const u8* bytes, u32 length) const
{
    return SetScrambleData(position, count, kind, bytes, length, VASK_PARAM_SHARED_WB_PIN);
}

bool VaskExtParam::SetSecureRWDParams(u8* position, u32* count, const VASK_PARAM_SECURERWD& params) const
{
    const u32 keyLength = static_cast<u32>(params.publicKey.size());
    // The fixed 56 covers the outer header, the two child headers and the signature field, so only
    // the key's length varies.
    if (!position)
        return Count(count, 56 + keyLength);
    if (!count)
        return false;
    u32 written = 8;
    // The public key is written before the signature; each is a plain byte element written through
    // SetBytes.
    if (!SetSecureRWDPublicKey(position + written, &written, params.publicKey.data(), keyLength) ||
        !SetSecureRWDSignature(position + written, &written, params.signature, sizeof params.signature))
        return false;
    SetHeader(position, VASK_PARAM_SECURE_RWD_PARAMS, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetSecureRWDPublicKey(u8* position, u32* count, const u8* bytes, u32 length) const
{
    return SetBytes(position, count, VASK_PARAM_SECURE_RWD_PUBLIC_KEY, bytes, length);
}

bool VaskExtParam::SetSecureRWDSignature(u8* position, u32* count, const u8* bytes, u32 length) const
{
    return SetBytes(position, count, VASK_PARAM_SECURE_RWD_SIGNATURE, bytes, length);
}

bool VaskExtParam::SetServerOS(u8* position, u32* count, const VASK_SERVER_OS_INFO& info) const
{
    if (position && count) {
        // Header length 12 holds the server kind word and the application version bytes copied at
        // offset 12.
        SetHeader(position, VASK_PARAM_SERVER_OS, 12);
        ByteWriter(position + 8, 4).u32le(info.serverKind);
        std::memcpy(position + 12, info.appVersion, sizeof info.appVersion);
    }
    return Count(count, GetServerOSTlvLength());
}

bool VaskExtParam::SetAttenderID(u8* position, u32* count, const VASK_ATTENDER_ID& attender) const
{
    if (!position)
        return Count(count, GetAttenderIDTlvLength(attender));
    if (!count)
        return false;
    u32 written = 8;
    // An attender carries an id, a colour and a name, but no sound or pad element, which is
    // exactly what GetAttenderID requires.
    if (!SetU32(position + written, &written, attender.uniqueID) ||
        !SetUserColor(position + written, &written, attender.color) ||
        !SetStringData(position + written, &written, attender.name))
        return false;
    SetHeader(position, VASK_PARAM_ATTENDER_ID, written - 8);
    return Count(count, written);
}

bool VaskExtParam::SetAttenderList(u8* position, u32* count, const VASK_ATTENDER_LIST& attenders) const
{
    if (!position)
        return Count(count, GetAttenderListTlvLength(attenders));
    if (!count)
        return false;
    // Same layout as the other lists: a count word at +8 and children from offset 12.
    u32 written = 12;
    ByteWriter(position + 8, 4).u32le(static_cast<u32>(attenders.size()));
    for (const auto& attender : attenders)
        if (!SetAttenderID(position + written, &written, attender))
            return false;
    SetHeader(position, VASK_PARAM_ATTENDER_LIST, written - 8);
    return Count(count, written);
}

// ---------------------------------------------------------------------------
// Size functions

VaskExtParam::u32 VaskExtParam::GetStringDataTlvLength(const std::wstring& text) const
{
    u8 buffer[VASK_TEXT_BUFFER_SIZE];
    // Runs the same conversion as SetStringData, so the counted size equals the bytes later
    // written.
    return 8 + VaskTextCodec::ToUtf16(text, buffer);
}

VaskExtParam::u32 VaskExtParam::GetUserIDTlvLength(const VASK_USER_ID& user) const
{
    // Outer header 8, id 12, colour 12, the string element, sound 12, plus 8 for the pad element
    // when it is set; this mirrors SetUserIDAs.
    return 8 + 12 + 12 + GetStringDataTlvLength(user.name) + 12 + (user.hasControlPad ? 8 : 0);
}

VaskExtParam::u32 VaskExtParam::GetUserListTlvLength(const VASK_USER_ID_LIST& users) const
{
    // The 12 bytes are the outer header plus the count word.
    u32 size = 12;
    for (const auto& user : users)
        size += user.isEmpty ? GetEmptyTlvLength() : GetUserIDTlvLength(user);
    return size;
}

VaskExtParam::u32 VaskExtParam::GetPJListTlvLength(const VASK_PJ_ID_LIST& projectors) const
{
    return 12 + GetPJIDTlvLength() * static_cast<u32>(projectors.size());
}

VaskExtParam::u32 VaskExtParam::GetFCNParamsTlvLength(const VASK_FCN_PARAMS& params) const
{
    // Outer header plus the two always-present 12-byte elements; each optional element is added
    // under the same non-zero test that SetFCNParam uses.
    u32 size = 8 + 12 + 12;
    if (params.version)
        size += 12;
    if (params.port)
        size += 12;
    if (params.numOfDevice)
        size += 12;
    if (params.encParams.encType)
        size += GetFcnEncTlvLength();
    // Each data-format element is a fixed 16 bytes.
    return size + 16 * static_cast<u32>(params.dataFormats.size());
}

VaskExtParam::u32 VaskExtParam::GetInvoiceTlvLength(const VASK_USER_ID* from, const VASK_USER_ID_LIST& toList) const
{
    // The sender is added only when given, and each recipient adds a full user element.
    u32 size = 12 + (from ? GetUserIDTlvLength(*from) : 0);
    for (const auto& user : toList)
        size += GetUserIDTlvLength(user);
    return size;
}

VaskExtParam::u32 VaskExtParam::GetRWDControlModeTlvLength(u32 mode, const VASK_USER_ID& user) const
{
    return 12 + (mode == VASK_MDR_CONTROL_GENERAL ? GetUserIDTlvLength(user) : 0);
}

VaskExtParam::u32 VaskExtParam::GetAttenderIDTlvLength(const VASK_ATTENDER_ID& attender) const
{
    // Like a user without the sound and pad elements: header 8, id 12, colour 12 and the name
    // element.
    return 8 + 12 + 12 + GetStringDataTlvLength(attender.name);
}

VaskExtParam::u32 VaskExtParam::GetAttenderListTlvLength(const VASK_ATTENDER_LIST& attenders) const
{
    // The list's own 12 bytes plus each attender's full element.
    u32 size = 12;
    for (const auto& attender : attenders)
        size += GetAttenderIDTlvLength(attender);
    return size;
}
