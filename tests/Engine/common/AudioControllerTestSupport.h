/*
 * Records what the audio path sends through a projector double. SendAudioData counts each call and
 * returns a preset failure code when one is set; otherwise it passes the block to a
 * CPictureControlCommand, whose send callback OnSend appends the framed bytes to one byte stream.
 * Messages walks that stream as headers of kAudioHeaderSize bytes, a kAudioType byte followed by a
 * 4-byte length, and returns each payload, and AllPcm joins those payloads. The audio capability
 * and the raw format values the controller queries are set by the test beforehand.
 */
#pragma once
// Doubles of the audio controller tests: a projector object that frames
// every send buffer it is handed as audio messages (type 0xC9) and keeps
// them, with a capability chosen by the test; and the PCM read back out of
// those messages.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "Engine/common/CIPAddress.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/PictureStreamFormat.h"

namespace audio_test {

using Bytes = std::vector<uint8_t>;

// The RAWEX sub-format bits.
enum : unsigned char {
    kExMono = 1 << 0,
    kExStereo = 1 << 1,
    kEx8Bit = 1 << 2,
    kEx16Bit = 1 << 3,
    kEx11k = 1 << 4,
    kEx22k = 1 << 5,
    kEx44k = 1 << 6,
};

class RecordingAudioProjector final : public CProjector {
public:
    // The constructor registers OnSend as the command's send callback with this as its context, so
    // every buffer the command frames is appended to m_stream. The encryption type is set to 0.
    RecordingAudioProjector() : CProjector(nullptr)
    {
        _PCONSETUP_PARAM param;
        param.Clear();
        param.address = CIPAddress("192.0.2.10", 0);
        param.nEncryptType = 0;
        m_command.Setup(&param, &RecordingAudioProjector::OnSend, nullptr, this);
    }

    // The extended raw format with these bits, or none (raw values only).
    void SetExtendedFormat(bool supported, unsigned char bits = 0)
    {
        // The audio item is cast to CapSupportAudioEncoding; when the capability has no audio
        // item, the call changes nothing.
        auto* audio = static_cast<CapSupportAudioEncoding*>(m_capability.getSupportAudioEncoding());
        if (!audio)
            return;
        // The list is cleared and reinitialized first, so each call replaces the previous setting
        // instead of adding to it. With supported false, no RAWEX entry is added.
        audio->DeleteAudioSupportList();
        audio->initialize();
        if (supported)
            audio->setAudioSupport(CapSupportAudioEncoding::kTypeRAWEX, bits);
    }
    // These values are returned by the GetAudioRAW_* overrides. They default to 22050, 16 and 1.
    void SetRawFormat(int frequency, int quantize, int channels)
    {
        m_rawFrequency = frequency;
        m_rawQuantize = quantize;
        m_rawChannels = channels;
    }
    bool HasAudioItem() { return m_capability.getSupportAudioEncoding() != nullptr; }

    int ConnectProjector(wchar_t*, int, CapabilityList*, bool, bool, int) override { return 0; }
    bool IsConnected() override { return m_connected.load(); }
    bool IsVaskConnected() override { return m_connected.load(); }
    int DisconnectProjector(bool) override { return 0; }
    int SendPictureData(CEncodeChunkList*) override { return 0; }
    int SendAudioData(CMemList* block) override
    {
        // Calls are counted before the failure check, so SendCalls also includes sends that
        // returned the preset error.
        ++m_sendCalls;
        const int result = m_sendResult.load();
        if (result != 0)
            return result;
        // The lock is held around the command, whose callback writes m_stream, so Messages cannot
        // read the stream while a send is appending to it.
        std::lock_guard lock(m_mutex);
        return m_command.SendAudioCommand(block);
    }
    int ChangeConfiguration(int, int, int) override { return 0; }
    int ChangeConfiguration(int, int, int, int, int, int, int, int, int, bool) override { return 0; }
    int GetAudioRAW_Frequency() override { return m_rawFrequency; }
    int GetAudioRAW_Quantize() override { return m_rawQuantize; }
    int GetAudioRAW_Channel() override { return m_rawChannels; }
    Capability* GetCapability() override { return &m_capability; }
    int GetProjectorID() override { return m_id; }
    bool IsNonSendPconData() override { return m_nonSend.load(); }

    void SetId(int id) { m_id = id; }
    void SetNonSend(bool value) { m_nonSend = value; }
    void SetSendResult(int result) { m_sendResult = result; }
    int SendCalls() const { return m_sendCalls.load(); }

    // Every audio message received so far; false when one is malformed.
    bool Messages(std::vector<Bytes>* pcm)
    {
        std::lock_guard lock(m_mutex);
        pcm->clear();
        size_t at = 0;
        while (at < m_stream.size()) {
            // A message needs a full header that starts with the audio type byte. A truncated
            // header or a different type byte fails the whole read, and pcm keeps only the
            // messages parsed before it.
            if (m_stream.size() - at < static_cast<size_t>(picture_stream::kAudioHeaderSize) ||
                m_stream[at] != picture_stream::kAudioType)
                return false;
            // The length is the four bytes after the type byte, copied in host byte order. For
            // example, a length of 6 makes the next 6 bytes after the header one payload.
            uint32_t length = 0;
            std::memcpy(&length, &m_stream[at + 1], 4);
            at += picture_stream::kAudioHeaderSize;
            // A payload shorter than its declared length also fails the read.
            if (m_stream.size() - at < length)
                return false;
            pcm->emplace_back(m_stream.begin() + static_cast<long>(at),
                              m_stream.begin() + static_cast<long>(at + length));
            at += length;
        }
        return true;
    }
    // On a malformed stream this returns an empty buffer, not the messages that parsed before the
    // fault.
    Bytes AllPcm()
    {
        std::vector<Bytes> messages;
        Bytes all;
        if (!Messages(&messages))
            return all;
        for (const Bytes& m : messages)
            all.insert(all.end(), m.begin(), m.end());
        return all;
    }

private:
    // Reports success (0) to the command for every buffer.
    static int OnSend(void* context, unsigned char* data, unsigned int size)
    {
        auto* self = static_cast<RecordingAudioProjector*>(context);
        self->m_stream.insert(self->m_stream.end(), data, data + size); // under m_mutex (SendAudioData)
        return 0;
    }

    Capability m_capability;
    CPictureControlCommand m_command;
    std::mutex m_mutex;
    Bytes m_stream;
    int m_rawFrequency = 22050;
    int m_rawQuantize = 16;
    int m_rawChannels = 1;
    int m_id = 1;
    // Nothing in this class changes m_connected, so IsConnected and IsVaskConnected report true
    // throughout.
    std::atomic<bool> m_connected{true};
    std::atomic<bool> m_nonSend{false};
    // A nonzero value makes SendAudioData return it without framing anything or touching m_stream.
    std::atomic<int> m_sendResult{0};
    std::atomic<int> m_sendCalls{0};
};

} // namespace audio_test
