// Session encryption of 1 MiB buffers against OpenSSL called directly on the
// same data in the same run: the counter-mode encoder against
// EVP_aes_128_ctr, the AES block encoder against EVP_aes_128_ecb.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "Engine/Mac/CommonMac/CEncoderAESZKCTR_Mac.h"
#include "Engine/Mac/CommonMac/CEncoderAES_Mac.h"
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"

namespace {

// 1 MiB = 1,048,576 bytes, a whole number of 16-byte AES blocks (65,536), so no side has a partial
// block.
constexpr size_t kBytes = 1 << 20;

// Fills a fresh buffer with a position-dependent pattern: byte i is the low 8 bits of i·131 +
// i/512, e.g. i=600 gives 78,601, stored as 9.
std::vector<unsigned char> Data()
{
    std::vector<unsigned char> data(kBytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    return data;
}

const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// kIsRate divides the counter by elapsed time, giving megabytes of 10^6 bytes per second: 1,000
// iterations of 1 MiB in 1 s reads 1048.58.
void SetRate(benchmark::State& state)
{
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(kBytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_CounterModeEncoder(benchmark::State& state)
{
    std::vector<unsigned char> in = Data();
    std::vector<unsigned char> out(kBytes);
    CEncoderAESZKCTR_Mac encoder(0x0123456789ABCDEFULL, nullptr, 0);
    // The key sits in the first 16 bytes of a zeroed 128-byte buffer handed to setDEK.
    unsigned char dek[128] = {};
    std::copy(kKey, kKey + 16, dek);
    encoder.setDEK(dek, 128);
    // One encoder is reused across iterations, each call overwriting the same output buffer.
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encrypt(out.data(), in.data(), static_cast<int>(kBytes)));
    SetRate(state);
}
BENCHMARK(BM_CounterModeEncoder)->Unit(benchmark::kMillisecond);

void BM_OpenSslCtr(benchmark::State& state)
{
    std::vector<unsigned char> in = Data();
    std::vector<unsigned char> out(kBytes);
    // The first eight bytes spell the same 64-bit value given to the counter-mode encoder; the
    // rest are zero.
    unsigned char iv[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, kKey, iv);
    // The context persists across iterations, so each call continues the keystream instead of
    // restarting it.
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(kBytes));
        benchmark::DoNotOptimize(written);
    }
    SetRate(state);
}
BENCHMARK(BM_OpenSslCtr)->Unit(benchmark::kMillisecond);

void BM_AesBlockEncoder(benchmark::State& state)
{
    std::vector<unsigned char> in = Data();
    std::vector<unsigned char> out(kBytes);
    CEncoderAES_Mac encoder(kKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encrypt(out.data(), in.data(), static_cast<int>(kBytes)));
    SetRate(state);
}
BENCHMARK(BM_AesBlockEncoder)->Unit(benchmark::kMillisecond);

void BM_OpenSslEcb(benchmark::State& state)
{
    std::vector<unsigned char> in = Data();
    std::vector<unsigned char> out(kBytes);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, kKey, nullptr);
    // With padding off and whole-block input, each Update writes the full 1 MiB.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(kBytes));
        benchmark::DoNotOptimize(written);
    }
    SetRate(state);
}
BENCHMARK(BM_OpenSslEcb)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Ratios take each side's best of nine interleaved repetitions.
    lumora::bench::InterleavedArguments arguments(argc, argv, static_cast<int>(lumora::bench::RunCount(9)));
    // Benchmark sees the argument list built by InterleavedArguments, not the raw argv.
    benchmark::Initialize(arguments.argc(), arguments.argv());
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Best rate of each side; above 1 means the encoder outran OpenSSL.
    std::printf("counter-mode encoder / OpenSSL AES-128-CTR throughput: %.2f\n",
                lumora::bench::Ratio(reporter.Highest("BM_CounterModeEncoder", 1, "MB/s"),
                                     reporter.Highest("BM_OpenSslCtr", 1, "MB/s")));
    std::printf("AES block encoder / OpenSSL AES-128-ECB throughput: %.2f\n",
                lumora::bench::Ratio(reporter.Highest("BM_AesBlockEncoder", 1, "MB/s"),
                                     reporter.Highest("BM_OpenSslEcb", 1, "MB/s")));
    benchmark::Shutdown();
    return 0;
}
