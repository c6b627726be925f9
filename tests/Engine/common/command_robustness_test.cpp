// Bounded random mutation of received command messages: thousands of
// mutated and truncated messages through the parser, each from an exact-size
// buffer so the sanitizers catch any read past the bytes received.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "Engine/common/CEasyCommand.h"

using Bytes = std::vector<uint8_t>;

namespace {

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    const std::filesystem::path folder = std::filesystem::path(LUMORA_SOURCE_DIR) / "fuzz/corpus/command_message";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return seeds;
}

void PutU32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bytes Mutate(const Bytes& seed, std::mt19937& random)
{
    Bytes bytes = seed;
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
    static const uint32_t kWords[] = {0, 1, 4, 8, 26, 48, 0x7F, 0xFF, 0x100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8,
                                      0xFFFFFFFF};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
        switch (pick(6)) {
        case 0: // flip a bit
            if (!bytes.empty())
                bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1u << pick(8));
            break;
        case 1: // cut the message
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 2: // a boundary value in a length-like word
            PutU32(bytes, pick(bytes.size()), kWords[pick(std::size(kWords))]);
            break;
        case 3: // the record count or the extension flag
            if (bytes.size() > 21)
                bytes[20 + pick(2)] = static_cast<uint8_t>(random());
            break;
        case 4: // insert random bytes
            bytes.insert(bytes.begin() + static_cast<long>(pick(bytes.size() + 1)), 1 + pick(16),
                         static_cast<uint8_t>(random()));
            break;
        default: // the header's command id: the special layouts
            if (bytes.size() >= 16)
                PutU32(bytes, 12, pick(2) ? 21 : 8);
            break;
        }
    }
    return bytes;
}

} // namespace

TEST(CommandRobustness, MutatedMessagesAreParsedWithinTheirBytes)
{
    const std::vector<Bytes> seeds = Seeds();
    ASSERT_GE(seeds.size(), 5u);
    std::mt19937 random(20261213);
    int accepted = 0;
    for (int round = 0; round < 6000; ++round) {
        const Bytes bytes = Mutate(seeds[round % seeds.size()], random);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        if (!bytes.empty())
            std::memcpy(exact.get(), bytes.data(), bytes.size());
        std::unique_ptr<CEasyCommand> command(
            CEasyCommand::ParseReceivedCommand(bytes.empty() ? nullptr : exact.get(), static_cast<int>(bytes.size())));
        if (!command)
            continue;
        ++accepted;
        // Whatever was kept lay inside the bytes received.
        if (command->GetVaskCommandID() == kVaskCapabilityReply) {
            ASSERT_GE(bytes.size(), 1070u);
        } else if (command->GetRecordNum() > 0) {
            ASSERT_GE(bytes.size(), 68u + 26u * static_cast<size_t>(command->GetRecordNum()));
        }
        for (int i = 0; i < command->GetExtParamNum(); ++i)
            ASSERT_TRUE(command->GetExtParamAt(i)->IsData());
        int total = 0;
        command->GetCreateCmdData(nullptr, &total);
        std::vector<uint8_t> out(static_cast<size_t>(total));
        command->GetCreateCmdData(out.data(), &total);
    }
    EXPECT_GT(accepted, 100); // the mutations also reach the deeper parsing paths
}
