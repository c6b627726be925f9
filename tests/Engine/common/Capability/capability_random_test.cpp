// Random valid blocks go through the wire form unchanged; random and
// mutated areas parse without reading outside the bytes received (the
// sanitizers of the test build check that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "CapTestSupport.h"
#include "Engine/common/Capability/Capability.h"

using namespace captest;

namespace {

// Draws every random value from one seeded engine, so a given seed yields the same blocks on each
// run and a failing block, printed by SCOPED_TRACE, can be rebuilt.
class RandomItems {
public:
    explicit RandomItems(uint32_t seed) : m_random(seed) {}

    // Keeps the low 8 bits of one 32-bit draw; word() below keeps the low 16.
    unsigned char byte() { return static_cast<unsigned char>(m_random()); }
    unsigned short word() { return static_cast<unsigned short>(m_random()); }
    // Returns 0 to limit - 1 by modulo, so limit must be positive; below(4) != 0 holds for 1, 2
    // and 3, about three draws in four.
    int below(int limit) { return static_cast<int>(m_random() % static_cast<uint32_t>(limit)); }

    // The bytes of a well-formed block: random items in random order, some
    // left out, some unknown types, with the given platform code.
    Bytes block(unsigned char platform)
    {
        // The identifier item is always present and carries the caller's platform, so each test
        // fixes the platform-dependent behaviour it checks.
        std::vector<Bytes> items;
        items.push_back(CapClientIdentifier(platform, byte()).serialize());
        // Each of types 2 to 14 is kept about three times in four; the types left out let the
        // block's defaults show through the parse.
        for (int type = 2; type <= 14; ++type)
            if (below(4) != 0)
                items.push_back(item(type));
        // below(3) gives zero to two unknown items.
        for (int unknown = below(3); unknown > 0; --unknown) {
            // Unknown type numbers run from 15 to 254, past the known types 0 to 14; the header is
            // the type, a size byte and a zero byte.
            Bytes extra = {static_cast<unsigned char>(15 + below(240)), 0, 0};
            // 0 to 7 random bytes follow the header, and the size byte records that count.
            const int size = below(8);
            extra[1] = static_cast<unsigned char>(size);
            for (int i = 0; i < size; ++i)
                extra.push_back(byte());
            items.push_back(extra);
        }
        // Shuffling with the same engine mixes the order, identifier included, so the walk has to
        // accept items in any order.
        std::shuffle(items.begin(), items.end(), m_random);
        // The first body byte follows the three-byte head and is counted in its size; here it is
        // random.
        Bytes body = {byte()};
        for (const Bytes& item : items)
            body.insert(body.end(), item.begin(), item.end());
        // Head: type 0, then the body size, low byte first; a 90-byte body gives 00 5A 00.
        Bytes all = {0x00, static_cast<unsigned char>(body.size() & 0xFF), static_cast<unsigned char>(body.size() >> 8)};
        all.insert(all.end(), body.begin(), body.end());
        return all;
    }

private:
    // Builds a known item through its own class, so its bytes come from that class's serialize();
    // block() asks only for 2 to 14, so the default branch always makes type 14.
    Bytes item(int type)
    {
        switch (type) {
        // Four random bytes, zeros possible, form the version string.
        case 2: return CapIMFirmwareVersion(std::string{char(byte()), char(byte()), char(byte()), char(byte())}).serialize();
        case 3: return CapPanelResolution(word(), word()).serialize();
        case 4: {
            CapSupportFramebufferResolution item;
            // Zero to four entries, so empty lists occur as well.
            for (int n = below(5); n > 0; --n)
                item.add(byte(), word(), word());
            return item.serialize();
        }
        case 5: {
            CapSupportRectEncoding item;
            // Zero to four entries; their first argument is 7 about half the time and a random
            // byte otherwise.
            for (int n = below(5); n > 0; --n)
                item.add(below(2) ? 7 : byte(), byte(), word(), word(), word(), word(), word(), word(), word(),
                         word(), word(), word());
            return item.serialize();
        }
        case 6: return CapSupportMovieEncoding(byte(), byte()).serialize();
        case 7:
            return CapSupportAudioEncoding(byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte())
                .serialize();
        // The last argument takes a whole 32-bit draw.
        case 8: return CapProjectorFunction(byte(), byte(), byte(), byte(), static_cast<unsigned>(m_random())).serialize();
        case 9: {
            CapMovieSendingFormat item(byte());
            for (int n = below(4); n > 0; --n)
                item.add(byte(), byte(), byte(), byte(), word(), word(), byte(), byte(), byte(), byte());
            return item.serialize();
        }
        case 10:
            return CapMultiPC(byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte()).serialize();
        case 11: {
            Bytes ids;
            // Zero to five IDs, each from 0 to 13.
            for (int n = below(6); n > 0; --n)
                ids.push_back(static_cast<unsigned char>(below(14)));
            return CapClientResolution(byte(), byte(), byte(), ids).serialize();
        }
        case 12: {
            CapForwardCoordinatesviaNetwork item(byte(), byte(), byte(), byte(), word(), word());
            // Device slots 0, 1 and 2 each get a random value.
            for (unsigned char device = 0; device < 3; ++device)
                item.setDeviceSupportFormat(device, byte());
            item.setReserved4(byte());
            item.setReserved5(byte());
            return item.serialize();
        }
        case 13: return CapPoolData(byte(), byte(), static_cast<uint32_t>(m_random())).serialize();
        default: {
            Bytes unknown;
            // Zero to five extra bytes for the item.
            for (int n = below(6); n > 0; --n)
                unknown.push_back(byte());
            return CapProjectorExtendedFunction(byte(), unknown).serialize();
        }
        }
    }

    // Shared by block() and item(), which draw from it in a fixed order; adding or moving one draw
    // changes every later value for a seed.
    std::mt19937 m_random;
};

// A copy of exactly the area's size, so a read past it is caught.
Capability parseArea(const Bytes& bytes)
{
    auto area = std::make_unique<unsigned char[]>(Capability::kAreaSize);
    // Zeroed first, so bytes past the input read as 0, as in an unused tail of a received area.
    std::memset(area.get(), 0, Capability::kAreaSize);
    // At most kAreaSize bytes are copied; longer input is cut at the area's end.
    std::memcpy(area.get(), bytes.data(), std::min(bytes.size(), Capability::kAreaSize));
    // The area is freed on return, so a later read of it through the returned block would be
    // reported as well.
    return Capability(area.get());
}

} // namespace

// 400 rounds from a fixed seed; each checks that reparse, copy and the head's size field agree
// with the first serialized form.
TEST(CapabilityRandomTest, ValidBlocksSurviveTheWireForm)
{
    RandomItems random(0xC0FFEE);
    for (int round = 0; round < 400; ++round) {
        // Platforms 7 and above: the supplement adds nothing, so a parsed
        // block reads back as itself.
        const unsigned char platform = static_cast<unsigned char>(7 + random.below(249));
        // 7 + below(249) spans platforms 7 to 255.
        const Bytes bytes = random.block(platform);
        Capability parsed = parseArea(bytes);
        const Bytes written = parsed.serialize();
        SCOPED_TRACE(hexOf(bytes));
        // written, not bytes, is the reference: the first parse skips unknown items, so only from
        // then on must the bytes stay fixed.
        EXPECT_EQ(Capability(written).serialize(), written);
        EXPECT_EQ(Capability(written).toString(), parsed.toString());
        EXPECT_EQ(Capability(parsed).serialize(), written);
        // The returned payload size leaves out the three-byte head.
        EXPECT_EQ(parsed.updateAllCapabilityPayloadSize(), static_cast<int>(written.size()) - 3);

        // Any platform: the copy constructor keeps the block as it is.
        Capability any = parseArea(random.block(random.byte()));
        // Covers platforms 0 to 6 too, whose supplement changes items; a copy still matches
        // because copying does not supplement again.
        EXPECT_EQ(Capability(any).serialize(), any.serialize());
        EXPECT_EQ(Capability(any).toString(), any.toString());
    }
}

// 200 rounds with platforms 9 to 208; every item of the parsed block is copy-constructed as its
// own class and must write the same bytes.
TEST(CapabilityRandomTest, ItemsCopyThroughTheirWireForm)
{
    RandomItems random(0xBEEF);
    for (int round = 0; round < 200; ++round) {
        const Bytes bytes = random.block(static_cast<unsigned char>(9 + random.below(200)));
        Capability parsed(bytes);
        // The item is dereferenced unchecked, so every type number here must have an item in a
        // parsed block.
        for (int type = 0; type < Capability::kItemTypeCount; ++type) {
            // The static_cast below holds only because each type number maps to one class, the
            // pairing the switch spells out.
            CapBase* item = parsed.getCapBaseFromTypeNumber(static_cast<unsigned char>(type));
            const Bytes written = item->serialize();
            Bytes copied;
            switch (type) {
            case 0: copied = CapAllCapability(*static_cast<CapAllCapability*>(item)).serialize(); break;
            case 1: copied = CapClientIdentifier(*static_cast<CapClientIdentifier*>(item)).serialize(); break;
            case 2: copied = CapIMFirmwareVersion(*static_cast<CapIMFirmwareVersion*>(item)).serialize(); break;
            case 3: copied = CapPanelResolution(*static_cast<CapPanelResolution*>(item)).serialize(); break;
            case 4:
                copied = CapSupportFramebufferResolution(*static_cast<CapSupportFramebufferResolution*>(item))
                             .serialize();
                break;
            case 5: copied = CapSupportRectEncoding(*static_cast<CapSupportRectEncoding*>(item)).serialize(); break;
            case 6: copied = CapSupportMovieEncoding(*static_cast<CapSupportMovieEncoding*>(item)).serialize(); break;
            case 7: copied = CapSupportAudioEncoding(*static_cast<CapSupportAudioEncoding*>(item)).serialize(); break;
            case 8: copied = CapProjectorFunction(*static_cast<CapProjectorFunction*>(item)).serialize(); break;
            case 9: copied = CapMovieSendingFormat(*static_cast<CapMovieSendingFormat*>(item)).serialize(); break;
            case 10: copied = CapMultiPC(*static_cast<CapMultiPC*>(item)).serialize(); break;
            case 11: copied = CapClientResolution(*static_cast<CapClientResolution*>(item)).serialize(); break;
            case 12:
                copied = CapForwardCoordinatesviaNetwork(*static_cast<CapForwardCoordinatesviaNetwork*>(item))
                             .serialize();
                break;
            case 13: copied = CapPoolData(*static_cast<CapPoolData*>(item)).serialize(); break;
            case 14:
                copied =
                    CapProjectorExtendedFunction(*static_cast<CapProjectorExtendedFunction*>(item)).serialize();
                break;
            }
            // Hex strings make a failure show the differing bytes; the streamed number names the
            // item.
            EXPECT_EQ(hexOf(copied), hexOf(written)) << "type " << type;
            // The bare-pointer reader takes the item as its header declares.
            Bytes buffer = written;
            // The probe reads a local copy of the item's own bytes and nothing else.
            CapBase probe(buffer.data());
            EXPECT_EQ(probe.getCapabilityType(), type);
        }
    }
}

// 1500 rounds: a third are fully random areas, the rest generated blocks for platforms 0 to 255
// with bytes flipped; the written block must stay self-consistent.
TEST(CapabilityRandomTest, HostileAreasStayInBounds)
{
    std::mt19937 random(0xA5EA);
    RandomItems items(0x5EED);
    for (int round = 0; round < 1500; ++round) {
        Bytes bytes(Capability::kAreaSize);
        if (round % 3 == 0) {
            for (auto& byte : bytes)
                byte = static_cast<unsigned char>(random());
            bytes[0] = 0; // mostly walked, not refused at the head
        } else {
            bytes = items.block(static_cast<unsigned char>(random()));
            // Pads the generated block with zeros to the full area, as a received area would be.
            bytes.resize(Capability::kAreaSize);
            // One to eight flips at offsets 0 to 199; a flip may hit the same byte twice or write
            // the value already there.
            for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips)
                bytes[random() % 200] = static_cast<unsigned char>(random());
        }
        Capability parsed = parseArea(bytes);
        const Bytes written = parsed.serialize();
        // << binds tighter than |, so this reads low | high << 8; whatever size the input claimed,
        // the written head must give the written length minus three.
        ASSERT_EQ(written[1] | written[2] << 8, static_cast<int>(written.size()) - 3);
        ASSERT_EQ(Capability(parsed).serialize(), written);

        // The same bytes cut short, as a vector of exactly their length.
        const size_t cut = random() % 300;
        // cut is 0 to 299, below the area's length, so begin() + cut stays inside bytes; 0 gives
        // an empty vector.
        Capability shorter(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        // Short input must still copy back to identical bytes.
        ASSERT_EQ(Capability(shorter).serialize(), shorter.serialize());
    }
}

// 3000 rounds of 0 to 39 random bytes, given to each item and entry reader as a vector of exactly
// that length.
TEST(CapabilityRandomTest, EveryItemReaderStaysInBounds)
{
    std::mt19937 random(0x17E5);
    for (int round = 0; round < 3000; ++round) {
        const size_t size = random() % 40;
        Bytes bytes(size);
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(random());
        // Odd rounds put 0xFF at offset 1, a size far beyond 39 bytes; rounds 1, 5, 9 and so on
        // also set offset 2, so a two-byte size there reads 0xFFFF.
        if (size > 1 && round % 2)
            bytes[1] = 0xFF;
        if (size > 2 && round % 4 == 1)
            bytes[2] = 0xFF;
        // Each reader over a buffer of exactly these bytes.
        const std::vector<std::function<Bytes()>> readers = {
            [&] { return CapBase(bytes.data(), bytes.size()).serialize(); },
            [&] { return CapAllCapability(bytes).serialize(); },
            [&] { return CapClientIdentifier(bytes).serialize(); },
            [&] { return CapIMFirmwareVersion(bytes).serialize(); },
            [&] { return CapPanelResolution(bytes).serialize(); },
            [&] { return CapSupportFramebufferResolution(bytes).serialize(); },
            [&] { return CapSupportRectEncoding(bytes).serialize(); },
            [&] { return CapSupportMovieEncoding(bytes).serialize(); },
            [&] { return CapSupportAudioEncoding(bytes).serialize(); },
            [&] { return CapProjectorFunction(bytes).serialize(); },
            [&] { return CapMovieSendingFormat(bytes).serialize(); },
            [&] { return CapMultiPC(bytes).serialize(); },
            [&] { return CapClientResolution(bytes).serialize(); },
            [&] { return CapForwardCoordinatesviaNetwork(bytes).serialize(); },
            [&] { return CapPoolData(bytes).serialize(); },
            [&] { return CapProjectorExtendedFunction(bytes).serialize(); },
            [&] { return FramebufferResolutionInfo(bytes).serialize(); },
            [&] { return RectEncodingInfo(bytes).serialize(); },
            [&] { return MovieSendingFormatInfo(bytes).serialize(); },
        };
        // Every reader must still write at least two bytes, even from an empty vector.
        for (const auto& read : readers) {
            const Bytes written = read();
            ASSERT_GE(written.size(), 2u);
        }
    }
}
