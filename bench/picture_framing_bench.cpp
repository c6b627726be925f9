// Framing the chunks of 1920×1080 frames (a few large and many small chunks)
// into picture messages: in the clear against a memcpy of the same bytes,
// and with encryption types 1 and 3 against OpenSSL's AES-128-ECB and
// AES-128-CTR alone over the same bytes. The send callback only counts
// bytes, so what is measured is the framing's own work.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"

namespace {

// Bytes the message carries after its stream header, per encryption.
struct Frame {
    // The frame handed to SendPictureCommand in every framing run. AddChunk is called with true
    // for each chunk.
    CEncodeChunkList list;
    // Owns each chunk's pixel bytes, since a chunk gets only the raw pointer through SetBuffer.
    // Moving a unique_ptr into the vector leaves its array where it is, so those pointers stay
    // valid for as long as the frame lives.
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    // Sum of all chunk sizes: 4 × 163840 + 240 × 1536 = 1024000 bytes, which main prints.
    size_t dataBytes = 0;
};

// 4 chunks of 160 KB (photo areas) and 240 of 1.5 KB (text and widgets),
// spread over a 1920×1080 picture: about 1 MB of chunk data.
Frame& TheFrame()
{
    // Built once on the first call. Every later call, from any benchmark or from main, returns
    // this same frame.
    static Frame made;
    // The lambda runs only during the static's first initialisation, so the chunks are never added
    // twice.
    static const bool filled = [] {
        auto add = [&](int type, int left, int top, int width, int height, size_t size) {
            auto buffer = std::make_unique<unsigned char[]>(size);
            // A deterministic, varying fill, so that no chunk is all one byte.
            for (size_t i = 0; i < size; ++i)
                buffer[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
            auto* chunk = new CEncodeChunk;
            chunk->SetEncodeType(type);
            // Right and bottom are left + width and top + height. For example, the first large
            // chunk is {0, 0, 960, 540}.
            chunk->SetRect({left, top, left + width, top + height});
            chunk->SetBpp(32);
            chunk->SetBuffer(buffer.get());
            chunk->SetBufferSize(static_cast<int>(size));
            chunk->SetEncodeSize(static_cast<unsigned int>(size));
            made.list.AddChunk(chunk, true);
            made.buffers.push_back(std::move(buffer));
            made.dataBytes += size;
        };
        // Four 960×540 quadrants. For i = 3, left = 960 × 1 and top = 540 × 1.
        for (int i = 0; i < 4; ++i)
            add(0, 960 * (i % 2), 540 * (i / 2), 960, 540, 160 * 1024);
        // A 20 × 12 grid of 96×90 tiles covers exactly 1920×1080. Every third tile (80 of them)
        // has encode type 6 and the rest type 0, and ChunkHeaderSize depends on the type.
        for (int i = 0; i < 240; ++i)
            add(i % 3 == 0 ? 6 : 0, (i % 20) * 96, (i / 20) * 90, 96, 90, 1536);
        return true;
    }();
    (void)filled;
    return made;
}

struct CountingSink {
    uint64_t bytes = 0;
    // Called by the command for each piece it sends, with the sink as context. It only adds up the
    // size and returns 0.
    static int Send(void* context, unsigned char* data, unsigned int size)
    {
        auto* sink = static_cast<CountingSink*>(context);
        sink->bytes += size;
        // Reads one byte so the data pointer is used, which needs size ≥ 1.
        benchmark::DoNotOptimize(data[0]);
        return 0;
    }
};

// One key shared by the framing runs, the OpenSSL baselines and the bare encoders, so every cipher
// works under the same key.
const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

void SetRate(benchmark::State& state, size_t bytes)
{
    // kIsRate divides by elapsed seconds. So bytes × iterations / 1e6 per second is decimal
    // megabytes per second.
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The message size after the stream header: chunk headers and data, the
// rectangles header, and with encryption the block header and pad.
size_t MessageBody(bool encrypted)
{
    Frame& frame = TheFrame();
    // Starts from the 4-byte rectangles header. Each chunk then adds its header and its buffer
    // size.
    size_t body = 4;
    for (int i = 0; i < frame.list.GetSize(); ++i)
        body += CPictureControlCommandHelper::ChunkHeaderSize(frame.list.GetChunk(i)->GetEncodeType()) +
                static_cast<size_t>(frame.list.GetChunk(i)->GetBufferSize());
    if (encrypted)
        body = (16 + body + 15) / 16 * 16;
    return body;
}

void Framing(benchmark::State& state, int encryptType)
{
    // With pacing off, the send path is not slowed down and only the framing work is timed.
    CPerformanceInfo::SetBandwidthControlEnum(0); // no pacing
    // Runs before Setup, so the encryption machinery is ready when Setup picks a cipher for
    // nEncryptType.
    Encrypt::initEncrypt();
    CPictureControlCommand command;
    CountingSink sink;
    _PCONSETUP_PARAM param;
    param.Clear();
    param.address = CIPAddress("192.0.2.10", 0);
    param.nEncryptType = encryptType;
    // The same counter start as BM_EncoderAesCounter, so both counter-mode runs begin at the same
    // counter.
    param.nCounterStart = session_crypto::kCtrStartPicture;
    // Copies all 16 key bytes into the DEK.
    std::memcpy(param.DEK, kKey, sizeof kKey);
    // The sink goes in as the callback context, which is how Send gets it back.
    command.Setup(&param, CountingSink::Send, nullptr, &sink);
    Frame& frame = TheFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(command.SendPictureCommand(&frame.list));
    // The rate uses MessageBody, not sink.bytes, so framing and each baseline count the same
    // bytes. Types 1 and 3 count as encrypted, type 0 as clear.
    SetRate(state, MessageBody(encryptType == 1 || encryptType == 3));
}

void BM_FramingClear(benchmark::State& state) { Framing(state, 0); }
void BM_FramingAesEcb(benchmark::State& state) { Framing(state, 1); }
void BM_FramingAesCounter(benchmark::State& state) { Framing(state, 3); }
BENCHMARK(BM_FramingClear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramingAesEcb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramingAesCounter)->Unit(benchmark::kMicrosecond);

void BM_MemcpyClear(benchmark::State& state)
{
    const size_t bytes = MessageBody(false);
    // The source is filled with 0x5A and the destination with zeros. Both are allocated before
    // timing starts.
    std::vector<unsigned char> in(bytes, 0x5A), out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        // Together with ClobberMemory, this keeps the copy from being optimised away.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, bytes);
}
BENCHMARK(BM_MemcpyClear)->Unit(benchmark::kMicrosecond);

void OpenSsl(benchmark::State& state, const EVP_CIPHER* cipher)
{
    // The encrypted body size is a multiple of 16, which ECB with padding turned off needs in
    // order to take the whole buffer.
    const size_t bytes = MessageBody(true);
    std::vector<unsigned char> buffer(bytes, 0x5A);
    // ECB ignores the IV. CTR uses it as the first counter block, with its unset bytes zero.
    unsigned char iv[16] = {0x50, 0xC7, 0xA1, 0xE2, 0, 0, 0xB0, 0x01};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, kKey, iv);
    // With padding off there is no final block, and EncryptUpdate writes exactly the given number
    // of bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    for (auto _ : state) {
        int written = 0;
        // Encrypts in place, and the context is never reset. CTR therefore carries its counter on
        // from one iteration to the next, as a stream would.
        EVP_EncryptUpdate(ctx.get(), buffer.data(), &written, buffer.data(), static_cast<int>(bytes));
        benchmark::DoNotOptimize(written);
    }
    SetRate(state, bytes);
}

void BM_OpenSslEcb(benchmark::State& state) { OpenSsl(state, EVP_aes_128_ecb()); }
void BM_OpenSslCtr(benchmark::State& state) { OpenSsl(state, EVP_aes_128_ctr()); }
BENCHMARK(BM_OpenSslEcb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslCtr)->Unit(benchmark::kMicrosecond);

// The session encoders alone over the same bytes, in place: what framing
// adds on top of its cipher.
void Encoder(benchmark::State& state, CEncoder* encoder)
{
    const size_t bytes = MessageBody(true);
    std::vector<unsigned char> buffer(bytes, 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder->encrypt(buffer.data(), static_cast<int>(bytes)));
    SetRate(state, bytes);
    // The encoder belongs to this function: both callers pass a fresh object and do not use it
    // again.
    delete encoder;
}

void BM_EncoderAesEcb(benchmark::State& state) { Encoder(state, Encrypt::createAESEncoder(kKey)); }
void BM_EncoderAesCounter(benchmark::State& state)
{
    // Same counter start as the type-3 framing run.
    CEncoder* encoder = Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartPicture, nullptr, 0);
    // A 128-byte DEK whose first 16 bytes are kKey and whose rest is zero.
    unsigned char dek[128] = {};
    std::memcpy(dek, kKey, sizeof kKey);
    encoder->setDEK(dek, 128);
    Encoder(state, encoder);
}
BENCHMARK(BM_EncoderAesEcb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncoderAesCounter)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Ratios take each side's best of nine interleaved repetitions.
    lumora::bench::InterleavedArguments arguments(argc, argv, static_cast<int>(lumora::bench::RunCount(9)));
    // Receives the argument list that InterleavedArguments built, not main's own.
    benchmark::Initialize(arguments.argc(), arguments.argv());
    // Records each run so its rates can be looked up by name afterwards.
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both sides move the same bytes, so the rate ratio equals the time ratio. For example, a
    // baseline at 20000 MB/s and framing at 10000 MB/s give 2.00, meaning framing takes twice as
    // long.
    auto timeRatio = [&](const char* framing, const char* baseline) {
        // Same bytes on both sides: time ratio = baseline rate / framing rate.
        return lumora::bench::Ratio(reporter.Highest(baseline, 1, "MB/s"), reporter.Highest(framing, 1, "MB/s"));
    };
    // For this frame, it prints 244 chunks and 1024000 bytes.
    std::printf("frame: %d chunks, %zu bytes of chunk data\n", TheFrame().list.GetSize(), TheFrame().dataBytes);
    std::printf("clear framing / memcpy of the same bytes (goal <= 1.5): %.2f\n",
                timeRatio("BM_FramingClear", "BM_MemcpyClear"));
    std::printf("type 1 framing / OpenSSL AES-128-ECB alone (goal <= 1.2): %.2f\n",
                timeRatio("BM_FramingAesEcb", "BM_OpenSslEcb"));
    std::printf("type 3 framing / OpenSSL AES-128-CTR alone (goal <= 1.2): %.2f\n",
                timeRatio("BM_FramingAesCounter", "BM_OpenSslCtr"));
    std::printf("type 1 framing / its encoder alone (framing's own share): %.2f\n",
                timeRatio("BM_FramingAesEcb", "BM_EncoderAesEcb"));
    std::printf("type 3 framing / its encoder alone (framing's own share): %.2f\n",
                timeRatio("BM_FramingAesCounter", "BM_EncoderAesCounter"));
    std::printf("counter-mode encoder alone / OpenSSL AES-128-CTR: %.2f\n",
                timeRatio("BM_EncoderAesCounter", "BM_OpenSslCtr"));
    benchmark::Shutdown();
    return 0;
}
