// One picture-channel framing object used by a send thread for pictures and
// by another thread for screen formats, counter-mode key changes and a new
// set-up, for a bounded number of rounds: every message goes out whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Engine/common/SessionCryptoConstants.h"
#include "PictureFramingTestSupport.h"
#include "SessionCryptoTestSupport.h"

using framing_test::Bytes;
using framing_test::Record;
using framing_test::Sink;

namespace {

constexpr int kRounds = 150;

TEST(PictureFramingThreads, PicturesScreenFormatsAndKeyChangesDoNotOverlap)
{
    session_test::TestCryptoProvider provider;
    session_test::ScopedProvider scoped(&provider);
    Encrypt::initEncrypt();
    CPictureControlCommand command;
    Sink sink; // touched only inside messages, which the object keeps apart
    _PCONSETUP_PARAM param = Record(3);
    param.nCounterStart = session_crypto::kCtrStartPicture;
    ASSERT_EQ(command.Setup(&param, Sink::Send, Sink::FrameSize, &sink), 0);

    CEncodeChunkList frame;
    for (int i = 0; i < 4; ++i)
        frame.AddChunk(framing_test::Chunk(i % 2 ? 0 : 1, {0, 0, 4, 4}, Bytes(64 + 16 * i, 0x5A)), true);

    std::thread sender([&] {
        for (int i = 0; i < kRounds; ++i)
            EXPECT_EQ(command.SendPictureCommand(&frame), 0);
    });
    std::thread capture([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(command.SendScreenFormatCommand(1280, 720, i % 2 ? 32 : 16, nullptr), 0);
            command.SetZKCTRKeys(static_cast<unsigned long long>(i), static_cast<unsigned long long>(i) * 7);
            if (i % 50 == 25) {
                _PCONSETUP_PARAM again = Record(i % 100 == 25 ? 1 : 3);
                again.nCounterStart = session_crypto::kCtrStartPicture;
                EXPECT_EQ(command.Setup(&again, Sink::Send, Sink::FrameSize, &sink), 0);
            }
            (void)command.GetEncryptKey();
        }
    });
    sender.join();
    capture.join();

    // Encrypted messages go out in one piece each, each announced first.
    ASSERT_EQ(sink.pieces.size(), static_cast<size_t>(2 * kRounds));
    ASSERT_EQ(sink.frameSizes.size(), sink.pieces.size());
    for (size_t i = 0; i < sink.pieces.size(); ++i) {
        EXPECT_EQ(sink.pieces[i].size(), sink.frameSizes[i]);
        EXPECT_EQ(Bytes(sink.pieces[i].begin(), sink.pieces[i].begin() + 8), Bytes({'T', 'Z', 'M', 'B', '0', '6', '0', '0'}));
        EXPECT_EQ(sink.pieces[i].size() % 16, 4u); // 20-byte header + whole blocks
    }
}

// A send callback whose peer stops reading: the first message's bytes stay
// in the callback until released.
struct StallingSink {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = true;
    bool inSend = false;
    Sink sink;

    static int Send(void* context, unsigned char* data, unsigned int size)
    {
        auto* self = static_cast<StallingSink*>(context);
        std::unique_lock lock(self->mutex);
        if (self->hold) {
            self->inSend = true;
            self->changed.notify_all();
            self->changed.wait(lock, [&] { return !self->hold; });
        }
        return Sink::Send(&self->sink, data, size);
    }
    static int FrameSize(void* context, unsigned int size)
    {
        auto* self = static_cast<StallingSink*>(context);
        std::lock_guard lock(self->mutex);
        return Sink::FrameSize(&self->sink, size);
    }
    // Waits with a generous deadline; false when it never came.
    bool WaitUntil(const std::function<bool()>& done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), done);
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
};

// While a frame's write is stalled, the session thread reads the keys and
// gives new counter keys without waiting for it; the stalled frame goes out
// with the keys it began with and the next one with the new keys, the same
// bytes as when the calls come one after another.
TEST(PictureFramingThreads, KeyCallsDoNotWaitForAStalledFrame)
{
    session_test::TestCryptoProvider provider;
    session_test::ScopedProvider scoped(&provider);
    Encrypt::initEncrypt();
    _PCONSETUP_PARAM param = Record(3);
    param.nCounterStart = session_crypto::kCtrStartPicture;
    CEncodeChunkList frame;
    for (int i = 0; i < 3; ++i)
        frame.AddChunk(framing_test::Chunk(1, {0, 0, 4, 4}, Bytes(48 + 16 * i, 0x3C)), true);

    // The bytes of the two frames with the key change between them.
    Sink expected;
    {
        CPictureControlCommand reference;
        ASSERT_EQ(reference.Setup(&param, Sink::Send, Sink::FrameSize, &expected), 0);
        ASSERT_EQ(reference.SendPictureCommand(&frame), 0);
        reference.SetZKCTRKeys(0x1122334455667788ULL, 0x0102030405060708ULL);
        ASSERT_EQ(reference.SendPictureCommand(&frame), 0);
    }
    ASSERT_EQ(expected.pieces.size(), 2u);

    CPictureControlCommand command;
    StallingSink stalling;
    ASSERT_EQ(command.Setup(&param, StallingSink::Send, StallingSink::FrameSize, &stalling), 0);
    std::thread sender([&] { EXPECT_EQ(command.SendPictureCommand(&frame), 0); });
    ASSERT_TRUE(stalling.WaitUntil([&] { return stalling.inSend; }));

    std::atomic<bool> done{false};
    std::thread session([&] {
        (void)command.GetEncryptKey();
        (void)command.GetEncryptKeyPN();
        command.SetZKCTRKeys(0x1122334455667788ULL, 0x0102030405060708ULL);
        std::lock_guard lock(stalling.mutex);
        done = true;
        stalling.changed.notify_all();
    });
    EXPECT_TRUE(stalling.WaitUntil([&] { return done.load(); })) << "the key calls waited for the stalled frame";
    {
        std::lock_guard lock(stalling.mutex);
        EXPECT_TRUE(stalling.sink.pieces.empty()) << "the frame was still stalled";
    }
    stalling.Release();
    session.join();
    sender.join();
    ASSERT_EQ(command.SendPictureCommand(&frame), 0);

    ASSERT_EQ(stalling.sink.pieces.size(), 2u);
    EXPECT_EQ(stalling.sink.pieces[0], expected.pieces[0]) << "the stalled frame kept its keys";
    EXPECT_EQ(stalling.sink.pieces[1], expected.pieces[1]) << "the next frame has the new keys";
    EXPECT_EQ(stalling.sink.frameSizes, expected.frameSizes);
}

// A second message on the same channel waits for the stalled one: the
// bytes of two messages never mix.
TEST(PictureFramingThreads, AScreenFormatWaitsForTheStalledFrameOnItsChannel)
{
    session_test::TestCryptoProvider provider;
    session_test::ScopedProvider scoped(&provider);
    Encrypt::initEncrypt();
    _PCONSETUP_PARAM param = Record(0);
    CEncodeChunkList frame;
    for (int i = 0; i < 3; ++i)
        frame.AddChunk(framing_test::Chunk(1, {0, 0, 4, 4}, Bytes(32, static_cast<uint8_t>(i))), true);

    CPictureControlCommand command;
    StallingSink stalling;
    ASSERT_EQ(command.Setup(&param, StallingSink::Send, StallingSink::FrameSize, &stalling), 0);
    std::thread sender([&] { EXPECT_EQ(command.SendPictureCommand(&frame), 0); });
    ASSERT_TRUE(stalling.WaitUntil([&] { return stalling.inSend; }));
    std::thread format([&] { EXPECT_EQ(command.SendScreenFormatCommand(640, 480, 32, nullptr), 0); });
    // The screen format announces its size only once the frame is out.
    {
        std::lock_guard lock(stalling.mutex);
        EXPECT_EQ(stalling.sink.frameSizes.size(), 1u);
    }
    stalling.Release();
    sender.join();
    format.join();

    // In the clear a picture message goes out in pieces: its announced size
    // is reached before the screen format's first byte.
    ASSERT_EQ(stalling.sink.frameSizes.size(), 2u);
    size_t written = 0;
    size_t piece = 0;
    while (written < stalling.sink.frameSizes[0] && piece < stalling.sink.pieces.size())
        written += stalling.sink.pieces[piece++].size();
    EXPECT_EQ(written, stalling.sink.frameSizes[0]);
    size_t rest = 0;
    for (; piece < stalling.sink.pieces.size(); ++piece)
        rest += stalling.sink.pieces[piece].size();
    EXPECT_EQ(rest, stalling.sink.frameSizes[1]);
}

} // namespace
