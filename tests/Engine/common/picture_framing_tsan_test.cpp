// One picture-channel framing object used by a send thread for pictures and
// by another thread for screen formats, counter-mode key changes and a new
// set-up, for a bounded number of rounds: every message goes out whole.
#include <gtest/gtest.h>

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

} // namespace
