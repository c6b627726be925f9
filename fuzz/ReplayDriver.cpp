// Runs a fuzz entry point without libFuzzer: every file of the given seed
// folders or files, then a bounded number of deterministic mutations of them
// (byte flips, truncations, insertions, random tails). Any memory fault is
// caught by the sanitizers the build uses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A replay runs thousands of short inputs, each freeing what it allocated. A
// quarantine of 16 MB still holds every block an input frees (a hundred
// inputs' worth), so a use after free within an input is caught as with the
// default 256 MB, which only makes every allocation touch fresh pages: most
// of a replay's time and memory. A size named in ASAN_OPTIONS still wins.
#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_REPLAY_ASAN 1
#endif
#endif
#ifdef LUMORA_REPLAY_ASAN
// Visible, so that the shared sanitizer runtime finds it.
extern "C" const char* __asan_default_options();
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void runOne(const Bytes& input)
{
    // A copy of exactly the input's size, so reads past the end are caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() ? input.size() : 1]);
    if (!input.empty())
        std::memcpy(exact.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(exact.get(), input.size());
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes mutate(Bytes input, std::mt19937& random)
{
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        switch (random() % 6) {
        case 0: // flip one byte
            if (!input.empty())
                input[random() % input.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1: // set one byte to an interesting value
            if (!input.empty()) {
                static const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE};
                input[random() % input.size()] = values[random() % sizeof(values)];
            }
            break;
        case 2: // truncate
            if (!input.empty())
                input.resize(random() % input.size());
            break;
        case 3: // insert random bytes
        {
            const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            const size_t count = 1 + random() % 16;
            for (size_t i = 0; i < count; ++i)
                input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
            break;
        }
        case 4: // random tail
        {
            const size_t count = random() % 256;
            for (size_t i = 0; i < count; ++i)
                input.push_back(static_cast<uint8_t>(random()));
            break;
        }
        case 5: // overwrite a 32-bit word with a large value
            if (input.size() >= 4) {
                const size_t at = random() % (input.size() - 3);
                const uint32_t value = (random() % 2) ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
                std::memcpy(&input[at], &value, 4);
            }
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 0;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0) {
            runs = std::strtol(argv[i] + 6, nullptr, 10);
            continue;
        }
        if (argv[i][0] == '-')
            continue; // other libFuzzer flags mean nothing here
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            // Sorted, so the seeds and the mutations drawn from them are the
            // same on every machine.
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                seeds.push_back(readFile(file));
        } else if (std::filesystem::is_regular_file(path, error)) {
            seeds.push_back(readFile(path));
        } else {
            // A misspelt corpus would otherwise pass having replayed nothing.
            std::fprintf(stderr, "no such seed file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    for (const auto& seed : seeds)
        runOne(seed);
    if (seeds.empty())
        seeds.push_back({});

    std::mt19937 random(0x5EED);
    for (long i = 0; i < runs; ++i)
        runOne(mutate(seeds[random() % seeds.size()], random));
    std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), runs);
    return 0;
}
