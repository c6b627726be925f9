#pragma once
// Wire constants of the picture and audio data channels. Picture-stream
// fields are big-endian except the audio length, the stream header's length
// in screen-format and identifier messages, and the screen format's colour
// maxima, which are little-endian.
#include <cstdint>

namespace picture_stream {

// Stream header: magic, version, the computer's IPv4 address (network
// order), a zero word, the length of everything after the header.
inline constexpr char kMagic[4] = {'T', 'Z', 'M', 'B'};
inline constexpr char kVersion[4] = {'0', '6', '0', '0'};
inline constexpr int kStreamHeaderSize = 20;
inline constexpr int kStreamHeaderAddressOffset = 8;
inline constexpr int kStreamHeaderLengthOffset = 16;

// Picture message: two zero bytes and the chunk count, then per chunk a
// header and the chunk's bytes.
inline constexpr int kRectsHeaderSize = 4;
inline constexpr int kTightHeaderSize = 16;
inline constexpr int kRawHeaderSize = 12;
inline constexpr int kExHeaderSize = 28;
inline constexpr uint32_t kTightEncoding = 7;
inline constexpr uint8_t kTightControlJPEG = 0x90;
inline constexpr uint8_t kTightControlLZO = 0xC0;
inline constexpr uint8_t kTightControlFC5 = 0xB0;
inline constexpr uint8_t kExControl = 0xD0;
inline constexpr uint8_t kExDepthOlderFamilies16 = 16;
inline constexpr uint8_t kExDepthDefault = 24;
// The Tight length takes three bytes of 7, 7 and 8 bits.
inline constexpr uint32_t kTightMaxEncodedSize = 4194303;

// Screen-format message bodies.
inline constexpr uint8_t kScreenFormatType = 0xC8;
inline constexpr uint8_t kScreenFormatWorkAreaType = 0xCC;
inline constexpr int kScreenFormatBodySize = 24;
inline constexpr int kScreenFormatWorkAreaBodySize = 46;

// Identifier message: a stream header with length 16, then the body.
inline constexpr uint8_t kIdentifierType = 0xD0;
inline constexpr int kIdentifierBodySize = 16;
inline constexpr int kIdentifierSize = kStreamHeaderSize + kIdentifierBodySize;
inline constexpr uint8_t kIdentifierKindPicture = 0;
inline constexpr uint8_t kIdentifierKindAudio = 1;

// Audio message: type and a little-endian PCM byte count; no stream header.
inline constexpr uint8_t kAudioType = 0xC9;
inline constexpr int kAudioHeaderSize = 5;

// Encrypted bodies: a 16-byte block header (big-endian body length, twelve
// zero bytes), the body, then P bytes of value P up to a whole block.
inline constexpr int kBlockHeaderSize = 16;
inline constexpr int kCipherBlockSize = 16;

// Encryption types of the set-up record that make an encoder.
inline constexpr int kEncryptAESECB = 1;
inline constexpr int kEncryptAESCounter = 3;

// Pacing: every chunk counts this many bytes more than its data.
inline constexpr int kPacingChunkOverhead = 512;

} // namespace picture_stream
