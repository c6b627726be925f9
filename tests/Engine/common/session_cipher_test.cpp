// The block cipher, the signature, the length header, the counter mode and
// the session key transform, checked against published vectors and against
// the independent crypto module of tests/peers/session_crypto.py.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/common/AesNiCounterMode.h"
#include "Engine/common/CAESZKCTREncoder.h"
#include "Engine/Mac/CommonMac/CEncoderAESZKCTR_Mac.h"
#include "Engine/Mac/CommonMac/CEncoderAES_Mac.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "SessionCryptoTestSupport.h"

using lumora::test::FromHex;
using session_test::Bytes;
using session_test::CryptoPeer;
using session_test::Hex;
using session_test::Hex64;
using session_test::ScopedProvider;
using session_test::TestCryptoProvider;

namespace {

// The six comparisons cover every pair of the four start words, so a duplicated constant stops the
// build. Because the start word forms the high half of each counter block, distinct starts keep
// the channels' counter blocks apart while RC is the same.
static_assert(session_crypto::kCtrStartPicture != session_crypto::kCtrStartAudio &&
                  session_crypto::kCtrStartPicture != session_crypto::kCtrStartShareInformation &&
                  session_crypto::kCtrStartPicture != session_crypto::kCtrStartPen &&
                  session_crypto::kCtrStartAudio != session_crypto::kCtrStartShareInformation &&
                  session_crypto::kCtrStartAudio != session_crypto::kCtrStartPen &&
                  session_crypto::kCtrStartShareInformation != session_crypto::kCtrStartPen,
              "every channel under one DEK has its own keystream");

// Each byte keeps the low eight bits of one 32-bit mt19937 draw, so the same size and seed give
// the same bytes on every run. The fixture's DEK and each test's data therefore repeat, and a
// failure can be reproduced.
Bytes RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& byte : out)
        byte = static_cast<uint8_t>(random());
    return out;
}

// --- AES-128-ECB -------------------------------------------------------------------

struct AesVector {
    // The name labels the failure trace. The other three fields are hex text, which may hold
    // spaces between blocks, as the SP 800-38A entry shows.
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// The second vector holds four 16-byte blocks, so a 64-byte call is checked in one go against the
// separate block answers.
const AesVector kAesVectors[] = {
    // FIPS-197, appendix C.1.
    {"fips197_c1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    // SP 800-38A, F.1.1 (ECB-AES128), four blocks at once.
    {"sp800_38a_f11", "2b7e151628aed2a6abf7158809cf4f3c",
     "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710",
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
};

// Each vector goes through the in-place form and the two-pointer form, in both directions. Every
// call must return the full length it was given.
TEST(SessionAesEncoder, PublishedVectorsThroughEveryEntryPoint)
{
    for (const AesVector& v : kAesVectors) {
        SCOPED_TRACE(v.name);
        const Bytes key = FromHex(v.key);
        const Bytes plain = FromHex(v.plain);
        const Bytes cipher = FromHex(v.cipher);
        const int length = static_cast<int>(plain.size());
        // createAESEncoder returns the encoder as a CEncoder pointer, and the unique_ptr deletes
        // it at the end of each iteration.
        std::unique_ptr<CEncoder> encoder(Encrypt::createAESEncoder(key.data()));

        // Encrypting then decrypting the same buffer must give the published cipher text, then the
        // original plain text.
        Bytes inPlace = plain;
        EXPECT_EQ(encoder->encrypt(inPlace.data(), length), length);
        EXPECT_EQ(inPlace, cipher);
        EXPECT_EQ(encoder->decrypt(inPlace.data(), length), length);
        EXPECT_EQ(inPlace, plain);

        // With separate buffers, the source must come back unchanged; only the destination
        // receives the result.
        Bytes input = plain;
        Bytes output(plain.size());
        EXPECT_EQ(encoder->encrypt(output.data(), input.data(), length), length);
        EXPECT_EQ(output, cipher);
        EXPECT_EQ(input, plain);
        Bytes back(plain.size());
        EXPECT_EQ(encoder->decrypt(back.data(), output.data(), length), length);
        EXPECT_EQ(back, plain);
    }
}

// Any length that is not a positive multiple of 16 makes every entry point return 0 and leaves the
// output buffer alone. The 48-byte 0xA5 buffer is large enough that a partial write of up to 31
// bytes would land inside it and be seen.
TEST(SessionAesEncoder, LengthsThatAreNotWholeBlocksWriteNothing)
{
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    CEncoderAES_Mac encoder(key.data());
    for (int length : {15, 17, 1, 31, -16, 0}) {
        SCOPED_TRACE(length);
        Bytes input(48, 0x11);
        Bytes output(48, 0xA5);
        EXPECT_EQ(encoder.encrypt(output.data(), input.data(), length), 0);
        EXPECT_EQ(output, Bytes(48, 0xA5));
        EXPECT_EQ(encoder.decrypt(output.data(), input.data(), length), 0);
        EXPECT_EQ(output, Bytes(48, 0xA5));
        EXPECT_EQ(encoder.encrypt(output.data(), length), 0);
        EXPECT_EQ(encoder.decrypt(output.data(), length), 0);
        EXPECT_EQ(output, Bytes(48, 0xA5));
    }
    // A null destination or a null source with a valid 16-byte length is refused in the same way
    // and returns 0.
    Bytes block(16, 0);
    EXPECT_EQ(encoder.encrypt(nullptr, block.data(), 16), 0);
    EXPECT_EQ(encoder.encrypt(block.data(), nullptr, 16), 0);
}

// The default constructor must behave like the all-zero key on whole buffers and on the FIPS known
// answer. Every key-exchange member is inert: getters return null or zero, setters change nothing,
// and decryptDEK reports failure.
TEST(SessionAesEncoder, KeyOmittedIsTheZeroKeyAndKeyExchangeIsAbsent)
{
    CEncoderAES_Mac withoutKey;
    const Bytes zero(16, 0);
    CEncoderAES_Mac zeroKey(zero.data());
    Bytes a(32, 0x5C), b(32, 0x5C);
    ASSERT_EQ(withoutKey.encrypt(a.data(), 32), 32);
    ASSERT_EQ(zeroKey.encrypt(b.data(), 32), 32);
    EXPECT_EQ(a, b);
    // AES-128 of the zero block under the zero key (FIPS-197 known answer).
    Bytes block(16, 0);
    withoutKey.encrypt(block.data(), 16);
    EXPECT_EQ(Hex(block), "66e94bd4ef8a2c3b884cfa59ca342b2e");

    EXPECT_EQ(withoutKey.blockSize(), 16);
    EXPECT_EQ(withoutKey.headerSize(), 16);
    EXPECT_EQ(withoutKey.getPublicKey(), nullptr);
    EXPECT_EQ(withoutKey.getSignature(), nullptr);
    EXPECT_EQ(withoutKey.getDEK(), nullptr);
    EXPECT_EQ(withoutKey.getRS(), 0u);
    EXPECT_EQ(withoutKey.getRC(), 0u);
    EXPECT_EQ(withoutKey.getTK(), 0u);
    EXPECT_EQ(withoutKey.getDEKLength(), 0u);
    // Only the first byte is 1 and the rest are zero, which is enough input to pass through
    // setDEK, updateClientRandom and decryptDEK.
    unsigned char dek[128] = {1};
    withoutKey.setRC(5);
    withoutKey.setRS(6);
    withoutKey.setTK(7);
    withoutKey.setDEK(dek, 128);
    withoutKey.updateClientRandom(dek, 128);
    EXPECT_FALSE(withoutKey.decryptDEK(dek, 128));
    // OR-ing the three getters checks with one comparison that setRC, setRS and setTK were all
    // ignored. For example, any surviving 5, 6 or 7 would make the result nonzero.
    EXPECT_EQ(withoutKey.getRC() | withoutKey.getRS() | withoutKey.getTK(), 0u);
    // The plain cipher answers with the process-wide key arrays themselves, so pointer equality is
    // compared, not contents.
    EXPECT_EQ(withoutKey.getEncryptKey(), Encrypt::sEnckeys);
    EXPECT_EQ(withoutKey.getEncryptKeyPN(), Encrypt::sPNEnckeys);
}

// --- signature ----------------------------------------------------------------------

struct HmacVector {
    // The key is held as a std::string but reaches MakeSignature through c_str, so it must contain
    // no zero byte.
    const char* name;
    std::string key;
    std::string message;
    const char* mac;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(SessionSignature, Rfc4231VectorsKeyedWithTextUpToItsTerminator)
{
    // This builds the bytes 0x01 through 0x19, 25 in all. Starting at 1 keeps a zero byte out of
    // the key text, which would cut it short.
    std::string counting;
    for (char c = 1; c <= 0x19; ++c)
        counting += c;
    const HmacVector vectors[] = {
        {"case1", Repeat('\x0b', 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case3", Repeat('\xaa', 20), Repeat('\xdd', 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case4", counting, Repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case6", Repeat('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case7", Repeat('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const HmacVector& v : vectors) {
        SCOPED_TRACE(v.name);
        // The key goes in as zero-terminated text, with more bytes after the
        // terminator that must not count.
        std::string keyText = v.key;
        keyText += '\0';
        keyText += "ignored";
        // MakeSignature writes a 32-byte HMAC-SHA-256 value and returns true when it succeeds. The
        // buffer is zeroed first so a call that writes nothing cannot match a vector.
        unsigned char mac[32] = {};
        ASSERT_TRUE(CEncoderAESZKCTR_Mac::MakeSignature(keyText.c_str(),
                                                        reinterpret_cast<const unsigned char*>(v.message.data()),
                                                        static_cast<int>(v.message.size()), mac));
        // Hex of 32 bytes gives 64 lowercase digits, the form the RFC answers are written in.
        EXPECT_EQ(Hex(mac, 32), v.mac);
    }
}

// --- length header ------------------------------------------------------------------

TEST(SessionLengthHeader, HeaderBytesAndSizesOfEveryEncoder)
{
    // The counter encoder's construction draws on the installed crypto provider, as the
    // key-generation count in the construction test shows. ScopedProvider installs the test
    // provider for this scope only.
    TestCryptoProvider provider;
    ScopedProvider scoped(&provider);
    CEncoderAES_Mac aes;
    CEncoderAESZKCTR_Mac ctr(session_crypto::kCtrStartPen, nullptr, 0);
    CAESZKCTREncoder bareCtr(session_crypto::kCtrStartPen);

    // headerData puts the length big-endian in the first four bytes and zero in the other twelve.
    // For example, 0x01020304 gives 01 02 03 04, and 20 gives 00 00 00 14.
    EXPECT_EQ(lumora::test::ToHex(aes.headerData(0x01020304), 16), "01 02 03 04 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lumora::test::ToHex(ctr.headerData(20), 16), "00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lumora::test::ToHex(aes.headerData(0), 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

    EXPECT_EQ(aes.blockSize(), 16);
    EXPECT_EQ(ctr.blockSize(), 16);
    EXPECT_EQ(bareCtr.blockSize(), 16);
    EXPECT_EQ(aes.headerSize(), 16);
    EXPECT_EQ(ctr.headerSize(), 16);
    // The bare counter mode adds no header: its size is 0 and headerData returns null. Both
    // wrapping encoders use a 16-byte header.
    EXPECT_EQ(bareCtr.headerSize(), 0);
    EXPECT_EQ(bareCtr.headerData(20), nullptr);
    // The bare counter mode has no inner cipher to answer for it.
    unsigned char data[32] = {};
    EXPECT_EQ(bareCtr.encrypt(data, 32), 0);
    EXPECT_EQ(bareCtr.getDataInfo(data, 32, nullptr, nullptr), -1);
    EXPECT_FALSE(bareCtr.decryptDEK(data, 32));
}

// The header is 16 bytes, with the payload length big-endian in its first four. The result is 0
// only when the buffer holds the whole header and the declared length is no more than the bytes
// after it. For example, size 32 accepts 16 and 3 but refuses 20, size 16 accepts 0 but refuses 1,
// and size 15 is refused because the header is cut.
TEST(SessionLengthHeader, DataInfoTable)
{
    struct Case {
        // The name labels the trace; size is the exact buffer length passed in; declared is the
        // header's length field; result is the expected return value.
        const char* name;
        size_t size;
        uint32_t declared;
        int result;
    };
    const Case cases[] = {
        {"longer_than_data", 32, 20, -1},     {"exactly_the_rest", 32, 16, 0}, {"shorter", 32, 3, 0},
        {"header_cut", 15, 0, -1},            {"header_only", 16, 0, 0},      {"header_only_one", 16, 1, -1},
        {"largest_length", 32, 0xFFFFFFFF, -1},
    };
    TestCryptoProvider provider;
    ScopedProvider scoped(&provider);
    CEncoderAES_Mac aes;
    CEncoderAESZKCTR_Mac ctr(session_crypto::kCtrStartPen, nullptr, 0);
    for (CEncoder* encoder : {static_cast<CEncoder*>(&aes), static_cast<CEncoder*>(&ctr)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Exactly the given size, so a read past it is caught.
            std::unique_ptr<unsigned char[]> data(new unsigned char[c.size]);
            std::memset(data.get(), 0, c.size);
            // Every case writes the length field, even size 15, so a refusal there can only come
            // from the cut header.
            if (c.size >= 4) {
                data[0] = static_cast<unsigned char>(c.declared >> 24);
                data[1] = static_cast<unsigned char>(c.declared >> 16);
                data[2] = static_cast<unsigned char>(c.declared >> 8);
                data[3] = static_cast<unsigned char>(c.declared);
            }
            unsigned char* payload = nullptr;
            // The -5 sentinel cannot equal any declared length in the table, so a successful call
            // that left the length unwritten would fail the check below.
            int payloadLength = -5;
            EXPECT_EQ(encoder->getDataInfo(data.get(), static_cast<int>(c.size), &payload, &payloadLength), c.result);
            if (c.result == 0) {
                // The payload pointer must point 16 bytes into the caller's own buffer, after the
                // header, rather than at a copy.
                EXPECT_EQ(payload, data.get() + 16);
                EXPECT_EQ(payloadLength, static_cast<int>(c.declared));
            }
        }
        // A null buffer is refused with -1, even with null output pointers.
        EXPECT_EQ(encoder->getDataInfo(nullptr, 32, nullptr, nullptr), -1);
    }
}

// --- counter mode -------------------------------------------------------------------

class SessionCounterMode : public ::testing::Test {
protected:
    // SetUp runs after the members are built and before each test body, so every encoder made
    // through Make draws from m_provider. TearDown removes the provider before m_provider is
    // destroyed with the fixture.
    void SetUp() override { session_crypto::InstallCryptoProviderForTesting(&m_provider); }
    void TearDown() override { session_crypto::InstallCryptoProviderForTesting(nullptr); }

    // An encoder keyed with the DEK and with the given RC and RS.
    std::unique_ptr<CEncoder> Make(uint64_t start, uint64_t rc, uint64_t rs)
    {
        // A null keyword of length 0 is accepted. RC and RS are set before the DEK, and the first
        // 16 DEK bytes become the inner AES key, which is the key PeerStream hands to the peer.
        std::unique_ptr<CEncoder> encoder(Encrypt::createAESZKCTREncoder(start, nullptr, 0));
        encoder->setRC(rc);
        encoder->setRS(rs);
        encoder->setDEK(m_dek.data(), static_cast<int>(m_dek.size()));
        return encoder;
    }
    // This opens a stream on the peer under the given id, with the same start, RC, RS and the
    // first 16 DEK bytes. Later PeerRun calls on that id continue the peer's own block count.
    std::string PeerStream(const std::string& id, uint64_t start, uint64_t rc, uint64_t rs)
    {
        m_peer.must("CTRNEW " + id + " " + Hex64(start) + " " + Hex64(rc) + " " + Hex64(rs) + " " +
                    Hex(m_dek.data(), 16));
        return id;
    }
    // The peer applies the named stream's next keystream bytes to the data, so its output matches
    // the encoder only if both have used the same number of blocks.
    Bytes PeerRun(const std::string& id, const Bytes& data) { return m_peer.mustBytes("CTRRUN " + id + " " + Hex(data)); }

    TestCryptoProvider m_provider;
    CryptoPeer m_peer;
    // Seed 7 gives the same 128-byte DEK in every test; only its first 16 bytes reach the peer as
    // the key.
    Bytes m_dek = RandomBytes(128, 7);
};

// With RC and RS both zero, each counter block is simply the start word and the count, both
// big-endian. Encrypting zeros exposes the raw keystream, so blocks 0 and 1 must equal the peer's
// ECB of those two counter blocks.
TEST_F(SessionCounterMode, FirstBlocksAreTheCounterBlocksEncryptedWithTheDekKey)
{
    const uint64_t start = session_crypto::kCtrStartPen;
    auto encoder = Make(start, 0, 0);
    Bytes zeros(32, 0);
    ASSERT_EQ(encoder->encrypt(zeros.data(), 32), 32);
    // Written out by hand: BE(S) || 0, then BE(S) || BE(1).
    const std::string counters = Hex64(start) + "0000000000000000" + Hex64(start) + "0000000000000001";
    const Bytes expected = m_peer.mustBytes("AESECB " + Hex(m_dek.data(), 16) + " " + counters);
    EXPECT_EQ(zeros, expected);
}

// No DEK and no RC have been set, so the key is zero and the high word is the start itself. The
// low word for count 0 is 0 XOR RS, which is why the expected block uses getRS, the word drawn at
// construction.
TEST_F(SessionCounterMode, BeforeTheDekTheInnerKeyIsZero)
{
    std::unique_ptr<CEncoder> encoder(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartAudio, nullptr, 0));
    Bytes zeros(16, 0);
    ASSERT_EQ(encoder->encrypt(zeros.data(), 16), 16);
    EXPECT_EQ(zeros, m_peer.mustBytes("AESECB " + Hex(Bytes(16, 0)) + " " + Hex64(session_crypto::kCtrStartAudio) +
                                      Hex64(encoder->getRS())));
}

// Splitting 48 bytes as 32 then 16 must give the same stream as one call, since the count carries
// across calls.
TEST_F(SessionCounterMode, SplitCallsMatchOneCallAndThePeer)
{
    const uint64_t rc = 0x0123456789ABCDEFULL, rs = 0xFEDCBA9876543210ULL;
    const Bytes data = RandomBytes(48, 3);
    auto whole = Make(session_crypto::kCtrStartPicture, rc, rs);
    auto split = Make(session_crypto::kCtrStartPicture, rc, rs);
    Bytes once = data;
    ASSERT_EQ(whole->encrypt(once.data(), 48), 48);
    Bytes parts = data;
    ASSERT_EQ(split->encrypt(parts.data(), 32), 32);
    ASSERT_EQ(split->encrypt(parts.data() + 32, 16), 16);
    EXPECT_EQ(once, parts);
    const auto id = PeerStream("s", session_crypto::kCtrStartPicture, rc, rs);
    EXPECT_EQ(once, PeerRun(id, data));

    // Decryption is the same operation: a receiver in step gets the data back.
    auto receiver = Make(session_crypto::kCtrStartPicture, rc, rs);
    Bytes back(48);
    ASSERT_EQ(receiver->decrypt(back.data(), once.data(), 48), 48);
    EXPECT_EQ(back, data);
}

// 4144 bytes is 259 blocks, 1040 is 65, the 7-byte tail uses up one block, and 2000 is 125. The
// peer stream is shared across all four pieces, so every piece must start at the peer's count.
TEST_F(SessionCounterMode, LongRunsMatchThePeerAcrossBatches)
{
    // More blocks than one call of the inner cipher takes, then odd sizes.
    auto encoder = Make(session_crypto::kCtrStartShareInformation, 77, 99);
    const auto id = PeerStream("long", session_crypto::kCtrStartShareInformation, 77, 99);
    for (size_t size : {size_t(4096 + 48), size_t(1040), size_t(7), size_t(2000)}) {
        SCOPED_TRACE(size);
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size));
        Bytes out(size);
        ASSERT_EQ(encoder->encrypt(out.data(), const_cast<uint8_t*>(data.data()), static_cast<int>(size)),
                  static_cast<int>(size));
        EXPECT_EQ(out, PeerRun(id, data));
    }
}

TEST_F(SessionCounterMode, KeystreamMadeAheadStaysInStepWithThePeerOverManyCallsAndChanges)
{
    // Calls of every size across many thousand blocks (the keystream is made
    // ahead in windows of hundreds of blocks) and counter words changed in
    // the middle of a window; every piece checked against the peer.
    const uint64_t start = session_crypto::kCtrStartPicture;
    const uint64_t rc = 0x0F1E2D3C4B5A6978ULL, rs = 0x1234567890ABCDEFULL;
    auto encoder = Make(start, rc, rs);
    const auto id = PeerStream("ahead", start, rc, rs);
    struct Step {
        size_t size;
        const char* change; // "", "rc" or "rs", applied before the piece
    };
    const Step steps[] = {{16, ""},    {1, ""},      {8191, ""}, {1536, ""}, {20000, ""}, {3, ""},
                          {48, "rc"},  {12000, ""},  {7, "rs"},  {16, ""},   {40000, ""}, {9000, ""},
                          {16, ""}};
    // The seed advances for each step so no two pieces repeat their data.
    unsigned seed = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.size) + " " + step.change);
        // Each change goes to the encoder and the peer before the piece. A keystream already made
        // ahead with the old words must not be used for it.
        if (std::string(step.change) == "rc") {
            encoder->setRC(0xAAAA5555AAAA5555ULL);
            m_peer.must("CTRSETRC ahead " + Hex64(0xAAAA5555AAAA5555ULL));
        } else if (std::string(step.change) == "rs") {
            encoder->setRS(0x0000000000000301ULL);
            m_peer.must("CTRSETRS ahead " + Hex64(0x0000000000000301ULL));
        }
        const Bytes data = RandomBytes(step.size, seed++);
        Bytes out(step.size);
        ASSERT_EQ(encoder->encrypt(out.data(), const_cast<uint8_t*>(data.data()), static_cast<int>(step.size)),
                  static_cast<int>(step.size));
        EXPECT_EQ(out, PeerRun(id, data));
    }
}

// Counter blocks here are the start XOR RC high word and the count XOR RS low word. Starting from
// RC 1 and RS 2, the two 16-byte blocks of the first call use counts 0 and 1.
TEST_F(SessionCounterMode, ChangedRcAndRsTakeEffectFromTheNextBlockWhileTheCountRunsOn)
{
    const uint64_t start = session_crypto::kCtrStartPen;
    auto encoder = Make(start, 1, 2);
    const auto id = PeerStream("c", start, 1, 2);
    Bytes first(32, 0);
    ASSERT_EQ(encoder->encrypt(first.data(), 32), 32);
    EXPECT_EQ(first, PeerRun(id, Bytes(32, 0)));

    encoder->setRC(0x1111);
    m_peer.must("CTRSETRC c " + Hex64(0x1111));
    Bytes second(16, 0);
    ASSERT_EQ(encoder->encrypt(second.data(), 16), 16);
    // Third block ever: count 2, new RC word, old RS word.
    EXPECT_EQ(second, m_peer.mustBytes("AESECB " + Hex(m_dek.data(), 16) + " " + Hex64(start ^ 0x1111) +
                                       Hex64(2 ^ 2)));
    EXPECT_EQ(second, PeerRun(id, Bytes(16, 0)));

    encoder->setRS(0x2222);
    m_peer.must("CTRSETRS c " + Hex64(0x2222));
    // TK is set only on the encoder, and the peer is never told. The third piece still matches the
    // peer, which shows that TK does not enter the keystream. This block is count 3, with the new
    // RS.
    encoder->setTK(0x3333);
    Bytes third(16, 0);
    ASSERT_EQ(encoder->encrypt(third.data(), 16), 16);
    EXPECT_EQ(third, PeerRun(id, Bytes(16, 0)));
    // The getters report the last values set, so RC, RS and TK are stored as given.
    EXPECT_EQ(encoder->getRC(), 0x1111u);
    EXPECT_EQ(encoder->getRS(), 0x2222u);
    EXPECT_EQ(encoder->getTK(), 0x3333u);

    // A new DEK changes the key, not the count.
    Bytes newDek = RandomBytes(128, 11);
    encoder->setDEK(newDek.data(), 128);
    Bytes fourth(16, 0);
    ASSERT_EQ(encoder->encrypt(fourth.data(), 16), 16);
    // Counts 0 through 3 have been used, so this block is count 4. Its low word is 4 XOR 0x2222,
    // and the key is the first 16 bytes of the new DEK.
    EXPECT_EQ(fourth, m_peer.mustBytes("AESECB " + Hex(newDek.data(), 16) + " " + Hex64(start ^ 0x1111) +
                                       Hex64(4 ^ 0x2222)));
}

// For each tail length from 1 to 15, the encoder must write exactly that many bytes and read no
// further. For example, with a tail of 5, block 0's keystream covers five bytes and its other
// eleven are dropped. The next 16 bytes therefore use block 1, as the peer does.
TEST_F(SessionCounterMode, TailsTouchNothingPastTheLengthAndKeepTheStreamInStep)
{
    for (int tail = 1; tail <= 15; ++tail) {
        SCOPED_TRACE(tail);
        auto encoder = Make(session_crypto::kCtrStartAudio, 5, 6);
        const auto id = PeerStream("t" + std::to_string(tail), session_crypto::kCtrStartAudio, 5, 6);
        const Bytes data = RandomBytes(static_cast<size_t>(tail) + 16, static_cast<unsigned>(tail));
        // Output and input each with guard bytes after the tail.
        Bytes out(static_cast<size_t>(tail) + 16, 0xEE);
        // The input holds the tail bytes followed by 16 guard bytes of 0xDD. The output holds 16
        // guard bytes of 0xEE after the tail.
        Bytes in(data.begin(), data.begin() + tail);
        in.resize(static_cast<size_t>(tail) + 16, 0xDD);
        ASSERT_EQ(encoder->encrypt(out.data(), in.data(), tail), tail);
        EXPECT_EQ(Bytes(out.begin() + tail, out.end()), Bytes(16, 0xEE));
        EXPECT_EQ(Bytes(in.begin() + tail, in.end()), Bytes(16, 0xDD));
        // In place too.
        auto inPlaceEncoder = Make(session_crypto::kCtrStartAudio, 5, 6);
        Bytes inPlace = in;
        ASSERT_EQ(inPlaceEncoder->encrypt(inPlace.data(), tail), tail);
        EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + tail), Bytes(out.begin(), out.begin() + tail));
        EXPECT_EQ(Bytes(inPlace.begin() + tail, inPlace.end()), Bytes(16, 0xDD));

        const Bytes head(data.begin(), data.begin() + tail);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + tail), PeerRun(id, head));
        // The tail used up one block: the next 16 bytes use the next count.
        Bytes next(data.begin() + tail, data.end());
        const Bytes peerNext = PeerRun(id, next);
        ASSERT_EQ(encoder->encrypt(next.data(), 16), 16);
        EXPECT_EQ(next, peerNext);
    }
}

// A zero or negative length, or a null pointer on either side, returns 0 and leaves the data
// untouched. It must also not advance the count, so the first accepted block still uses count 0.
TEST_F(SessionCounterMode, RefusedArgumentsProcessNothing)
{
    auto encoder = Make(session_crypto::kCtrStartPen, 0, 0);
    Bytes data(16, 0x42);
    EXPECT_EQ(encoder->encrypt(data.data(), 0), 0);
    EXPECT_EQ(encoder->encrypt(data.data(), -16), 0);
    EXPECT_EQ(encoder->encrypt(nullptr, data.data(), 16), 0);
    EXPECT_EQ(encoder->encrypt(data.data(), nullptr, 16), 0);
    EXPECT_EQ(data, Bytes(16, 0x42));
    // Nothing counted: the first block still uses count 0.
    Bytes zeros(16, 0);
    encoder->encrypt(zeros.data(), 16);
    EXPECT_EQ(zeros, m_peer.mustBytes("AESECB " + Hex(m_dek.data(), 16) + " " + Hex64(session_crypto::kCtrStartPen) +
                                      Hex64(0)));
}

// setDEK ignores a null key, a negative length and a length over 128. The stored DEK, its length
// of 128 and the inner key all stay as they were.
TEST_F(SessionCounterMode, SetDekRefusesBadKeysAndLeavesEverythingAsItWas)
{
    auto encoder = Make(session_crypto::kCtrStartPen, 0, 0);
    // getDEK points at a 128-byte buffer, copied here so later changes can be compared against it.
    const Bytes before(encoder->getDEK(), encoder->getDEK() + 128);
    Bytes other = RandomBytes(200, 9);
    encoder->setDEK(nullptr, 16);
    encoder->setDEK(other.data(), -1);
    encoder->setDEK(other.data(), 129);
    EXPECT_EQ(Bytes(encoder->getDEK(), encoder->getDEK() + 128), before);
    EXPECT_EQ(encoder->getDEKLength(), 128u);
    Bytes zeros(16, 0);
    encoder->encrypt(zeros.data(), 16);
    EXPECT_EQ(zeros, m_peer.mustBytes("AESECB " + Hex(m_dek.data(), 16) + " " + Hex64(session_crypto::kCtrStartPen) +
                                      Hex64(0)));

    // A short DEK: the key is its bytes, then zeros.
    encoder->setDEK(other.data(), 4);
    // A 4-byte DEK is accepted, and its length is reported as 4.
    EXPECT_EQ(encoder->getDEKLength(), 4u);
    Bytes shortKey(other.begin(), other.begin() + 4);
    shortKey.resize(16, 0);
    Bytes block(16, 0);
    encoder->encrypt(block.data(), 16);
    // The block above used count 0, so this one is count 1. Its key is the four DEK bytes followed
    // by twelve zeros.
    EXPECT_EQ(block, m_peer.mustBytes("AESECB " + Hex(shortKey) + " " + Hex64(session_crypto::kCtrStartPen) +
                                      Hex64(1)));
}

// --- construction ---------------------------------------------------------------------

// The counter mode without the CPU's AES instructions: the inner cipher
// makes the keystream ahead, window by window.
class KeystreamCounterEncoder : public CAESZKCTREncoder {
public:
    // The inner cipher is swapped for a CEncoderAES_Mac keyed with the given 16 bytes, so this
    // encoder takes the windowed keystream path and not the fused one.
    KeystreamCounterEncoder(uint64_t start, const uint8_t* key) : CAESZKCTREncoder(start)
    {
        replaceCipher(new CEncoderAES_Mac(key), nullptr);
    }
};

TEST_F(SessionCounterMode, KeystreamPathMatchesThePeerAndTheFusedPathForEveryLayoutOfRs)
{
    // The keystream of a window is made in counter order and read in the
    // order its low bits XOR the RS word's give: RS words with none, one,
    // all and the next low bit set, and near the 2^32 and 2^64 edges of the
    // low word. Calls cross windows (512 blocks), stop mid-block and change
    // the counter words in the middle of a window.
    const uint64_t start = session_crypto::kCtrStartPicture;
    // 0x1FF sets all nine low bits that index a 512-block window, and 0x200 sets the next bit.
    // 0xFFFFFFFF and 0x100000000 sit on either side of the 2^32 edge, and ~0 sets every bit.
    const uint64_t rsWords[] = {0,           1,          0x1FF,       0x200,         0x155,
                                0xFFFFFFFFu, 0x100000000ULL, ~0ULL, 0x1234567890ABCDEFULL};
    // 16 is one block, 5 is a tail, and 8176 is 511 blocks, so the 40-byte piece starts at block
    // 513, one past the first window. 16391 is 1024 blocks and a 7-byte tail, crossing two more
    // windows.
    const size_t sizes[] = {16, 5, 8192 - 16, 40, 8192 * 2 + 7, 1536, 3};
    unsigned seed = 500;
    for (uint64_t rs : rsWords) {
        SCOPED_TRACE(Hex64(rs));
        // The windowed encoder, the fused encoder and the peer stream all start with RC zero and
        // the same RS, so their outputs must agree piece by piece.
        KeystreamCounterEncoder keystream(start, m_dek.data());
        keystream.setRS(rs);
        auto fused = Make(start, 0, rs);
        const std::string id = "k" + Hex64(rs);
        PeerStream(id, start, 0, rs);
        for (size_t size : sizes) {
            SCOPED_TRACE(size);
            if (size == 40) {
                // Mid-window, after an odd number of blocks.
                keystream.setRS(rs ^ 0x3);
                // XOR with 0x3 flips the two lowest RS bits, which changes the order in which the
                // rest of the current window is read.
                fused->setRS(rs ^ 0x3);
                m_peer.must("CTRSETRS " + id + " " + Hex64(rs ^ 0x3));
                keystream.setRC(0x77);
                fused->setRC(0x77);
                m_peer.must("CTRSETRC " + id + " " + Hex64(0x77));
            }
            const Bytes data = RandomBytes(size, seed++);
            Bytes slow(size), fast(size);
            ASSERT_EQ(keystream.encrypt(slow.data(), const_cast<uint8_t*>(data.data()), static_cast<int>(size)),
                      static_cast<int>(size));
            ASSERT_EQ(fused->encrypt(fast.data(), const_cast<uint8_t*>(data.data()), static_cast<int>(size)),
                      static_cast<int>(size));
            // Both paths must give the same bytes, and the peer must agree with them.
            EXPECT_EQ(slow, fast);
            EXPECT_EQ(slow, PeerRun(id, data));
        }
    }
}

// --- counter mode with the CPU's AES instructions -----------------------------------

TEST(SessionCounterKernel, PublishedCounterModeVector)
{
    // Without AES instructions the kernel cannot run, so the test is skipped rather than failed.
    if (!AesNiCounterMode::Available())
        GTEST_SKIP() << "no AES instructions on this CPU";
    // SP 800-38A, F.5.1 (CTR-AES128): counter block f0..f7 || f8..ff, then
    // counting up, which is high word f0f1..f7, low word 0 and the count
    // starting at f8f9..ff.
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes plain = FromHex(
        "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
    const Bytes cipher = FromHex(
        "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
        "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee");
    AesNiCounterMode mode(key.data());
    Bytes out(plain.size());
    // The kernel's counter block is the high word, then the count XOR the low word, both
    // big-endian. With the low word zero and the count starting at the vector's second half, the
    // four blocks count up exactly as in SP 800-38A.
    mode.Encrypt(out.data(), plain.data(), 4, 0xF0F1F2F3F4F5F6F7ULL, 0, 0xF8F9FAFBFCFDFEFFULL);
    EXPECT_EQ(out, cipher);
    // In place, and back.
    Bytes inPlace = out;
    // Counter mode is its own inverse, and the kernel accepts the same buffer as source and
    // destination.
    mode.Encrypt(inPlace.data(), inPlace.data(), 4, 0xF0F1F2F3F4F5F6F7ULL, 0, 0xF8F9FAFBFCFDFEFFULL);
    EXPECT_EQ(inPlace, plain);
}

TEST(SessionCounterKernel, EveryGroupingOfBlocksMatchesTheBlockCipherOnTheCounterBlocks)
{
    if (!AesNiCounterMode::Available())
        GTEST_SKIP() << "no AES instructions on this CPU";
    // Blocks run eight side by side from a count that is a multiple of
    // eight, fewer before and after; counts that wrap past 2^64.
    struct Case {
        // blocks is how many blocks to process, count is the first count, and low is the word
        // XORed into every count.
        size_t blocks;
        uint64_t count;
        uint64_t low;
    };
    // Starting at ~0-12, the count reaches ~0 after 12 blocks and wraps to 0, so 27 of the 40
    // blocks use counts 0 through 26. Starting at 0xFFFFFFFF-3, the count carries into bit 32
    // after 4 blocks.
    const Case cases[] = {{1, 0, 0},           {7, 1, 0x5},         {8, 0, 0xFF},
                          {8, 3, 0x1234},      {9, 7, ~0ULL},       {23, 5, 0xFFFFFFFFu},
                          {64, 0, 0x80000000}, {40, ~0ULL - 12, 0x9}, {17, 0xFFFFFFFFULL - 3, 0}};
    const Bytes key = RandomBytes(16, 41);
    const uint64_t high = 0x0123456789ABCDEFULL;
    AesNiCounterMode mode(key.data());
    CEncoderAES_Mac reference(key.data());
    unsigned seed = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks from " + Hex64(c.count) + " low " + Hex64(c.low));
        // The counter blocks written out one by one.
        Bytes keystream(c.blocks * 16);
        for (size_t b = 0; b < c.blocks; ++b) {
            // The unsigned addition wraps modulo 2^64, as the kernel must. Each word is then
            // written most significant byte first.
            const uint64_t words[2] = {high, (c.count + b) ^ c.low};
            for (int w = 0; w < 2; ++w)
                for (int i = 0; i < 8; ++i)
                    keystream[b * 16 + static_cast<size_t>(w) * 8 + static_cast<size_t>(i)] =
                        static_cast<uint8_t>(words[w] >> (56 - 8 * i));
        }
        // The reference encrypts the counter blocks in ECB, which gives the keystream the kernel
        // must reproduce.
        ASSERT_EQ(reference.encrypt(keystream.data(), static_cast<int>(keystream.size())),
                  static_cast<int>(keystream.size()));
        const Bytes data = RandomBytes(c.blocks * 16, seed++);
        Bytes expected(data.size());
        for (size_t i = 0; i < data.size(); ++i)
            expected[i] = static_cast<uint8_t>(data[i] ^ keystream[i]);
        // Guard bytes after the blocks stay untouched.
        Bytes out(data.size() + 16, 0xEE);
        mode.Encrypt(out.data(), data.data(), c.blocks, high, c.low, c.count);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(data.size())), expected);
        EXPECT_EQ(Bytes(out.end() - 16, out.end()), Bytes(16, 0xEE));
    }
}

// Constructing with a keyword makes a key pair and exposes its public key as CRLF PEM text under
// 512 bytes. The signature is MakeSignature with that PEM text as the key and the keyword as the
// message. RC, TK and the DEK start zeroed, and RS is drawn at random.
TEST(SessionCounterEncoderConstruction, MadeWithKeyPairSignatureAndRandomRs)
{
    TestCryptoProvider provider;
    ScopedProvider scoped(&provider);
    const char keyword[] = "hall-4";
    std::unique_ptr<CEncoder> encoder(Encrypt::createAESZKCTREncoder(
        session_crypto::kCtrStartShareInformation, reinterpret_cast<const unsigned char*>(keyword), 6));
    // getPublicKey returns a C string, which is copied here so the PEM can be passed back to
    // MakeSignature as its key.
    const std::string pem = encoder->getPublicKey();
    EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\r\n", 0), 0u);
    EXPECT_TRUE(pem.ends_with("\r\n-----END PUBLIC KEY-----"));
    EXPECT_LT(pem.size(), 512u);
    EXPECT_NE(Hex(encoder->getSignature(), 32), std::string(64, '0'));
    unsigned char expected[32];
    ASSERT_TRUE(CEncoderAESZKCTR_Mac::MakeSignature(pem.c_str(), reinterpret_cast<const unsigned char*>(keyword), 6,
                                                    expected));
    EXPECT_EQ(Hex(encoder->getSignature(), 32), Hex(expected, 32));
    EXPECT_EQ(encoder->getRC(), 0u);
    EXPECT_EQ(encoder->getTK(), 0u);
    EXPECT_EQ(encoder->getDEKLength(), 0u);
    EXPECT_EQ(Bytes(encoder->getDEK(), encoder->getDEK() + 128), Bytes(128, 0));
    // RS: eight random bytes; a zero draw is a 2^-64 chance.
    EXPECT_NE(encoder->getRS(), 0u);
    // Exactly one key generation shows that construction makes a single key pair.
    EXPECT_EQ(provider.keyGenerations, 1);
}

// When the random draw, the key generation or both fail, construction still completes. The public
// key is empty, the signature is all zero, RS stays 0 and decryptDEK refuses. Once RC and a DEK
// are set, the encoder still encrypts in step with the peer.
TEST(SessionCounterEncoderConstruction, FailedStepsLeaveAnEmptyKeyTextAndStillEncryptOnceKeyed)
{
    struct Case {
        const char* name;
        bool failRandom;
        bool failKeys;
    };
    CryptoPeer peer;
    for (const Case& c : {Case{"random", true, false}, Case{"key_generation", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        TestCryptoProvider provider;
        provider.failRandom = c.failRandom;
        provider.failKeyGeneration = c.failKeys;
        ScopedProvider scoped(&provider);
        // The array holds the letter and its terminator, and only length 1 is passed.
        const unsigned char keyword[] = "k";
        std::unique_ptr<CEncoder> encoder(
            Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartPicture, keyword, 1));
        EXPECT_STREQ(encoder->getPublicKey(), "");
        EXPECT_EQ(Hex(encoder->getSignature(), 32), std::string(64, '0'));
        EXPECT_EQ(encoder->getRS(), 0u);
        // No key pair is left to decrypt with.
        Bytes block(256, 1);
        EXPECT_FALSE(encoder->decryptDEK(block.data(), 256));

        const Bytes dek = RandomBytes(128, 21);
        encoder->setRC(0x99);
        encoder->setDEK(const_cast<uint8_t*>(dek.data()), 128);
        Bytes data = RandomBytes(40, 22);
        const Bytes plain = data;
        ASSERT_EQ(encoder->encrypt(data.data(), 40), 40);
        // RS stayed zero in every case, so the peer stream is opened with RS 0. The key is the
        // DEK's first 16 bytes.
        peer.must("CTRNEW f " + Hex64(session_crypto::kCtrStartPicture) + " " + Hex64(0x99) + " " + Hex64(0) + " " +
                  Hex(dek.data(), 16));
        EXPECT_EQ(data, peer.mustBytes("CTRRUN f " + Hex(plain)));
    }
}

// --- session key ----------------------------------------------------------------------

TEST(SessionKey, PnTransformAgreesWithThePeer)
{
    // The 16-bit inputs are the edge words, each single bit and 16 random words, so the effect of
    // each input bit is checked on its own. The results are compared as decimal text from the
    // peer.
    CryptoPeer peer;
    std::vector<unsigned> words = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x1234, 0xABCD};
    for (int bit = 0; bit < 16; ++bit)
        words.push_back(1u << bit);
    std::mt19937 random(5);
    // Masking with 0xFFFF keeps each draw inside the 16-bit range that pnMrndmake takes.
    for (int i = 0; i < 16; ++i)
        words.push_back(random() & 0xFFFF);
    for (unsigned word : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(std::to_string(Encrypt::pnMrndmake(static_cast<unsigned short>(word))),
                  peer.must("PNWORD " + std::to_string(word)));
    }
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        // CreatePNEnckeys maps 8 key bytes to 8 output bytes, and each result must equal the
        // peer's.
        const Bytes key = RandomBytes(8, seed);
        unsigned char out[8];
        Encrypt::CreatePNEnckeys(key.data(), out);
        EXPECT_EQ(Hex(out, 8), peer.must("PNENC " + Hex(key)));
    }
}

TEST(SessionKey, NeverAllZeroAndWrittenOnce)
{
    TestCryptoProvider provider;
    ScopedProvider scoped(&provider);
    // On the first pass the provider returns all-zero bytes, and on the second the draw fails.
    // Both times genPassword must overwrite the 9s with 01 followed by seven zeros, so the key is
    // never all zero.
    for (bool fail : {false, true}) {
        provider.zeroRandom = !fail;
        provider.failRandom = fail;
        unsigned char key[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        Encrypt::genPassword(key);
        EXPECT_EQ(Hex(key, 8), "0100000000000000");
    }
    // Both flags are cleared so initEncrypt receives an ordinary random draw.
    provider.zeroRandom = false;
    provider.failRandom = false;

    // initEncrypt stores a nonzero key and its PN transform in process-wide state. The PN key must
    // equal CreatePNEnckeys applied to the key. A second initEncrypt leaves the key unchanged, so
    // it is written only once per process.
    Encrypt::initEncrypt();
    unsigned char key[8], pn[8], expectedPn[8];
    Encrypt::copyKey(key);
    Encrypt::copyPNKey(pn);
    EXPECT_NE(Hex(key, 8), "0000000000000000");
    Encrypt::CreatePNEnckeys(key, expectedPn);
    EXPECT_EQ(Hex(pn, 8), Hex(expectedPn, 8));
    Encrypt::initEncrypt();
    unsigned char again[8];
    Encrypt::copyKey(again);
    EXPECT_EQ(Hex(again, 8), Hex(key, 8));

    // Every encoder answers with the process's key, the counter mode through
    // its inner cipher.
    std::unique_ptr<CEncoder> ctr(Encrypt::createAESZKCTREncoder(1, nullptr, 0));
    EXPECT_EQ(ctr->getEncryptKey(), Encrypt::sEnckeys);
    EXPECT_EQ(ctr->getEncryptKeyPN(), Encrypt::sPNEnckeys);
}

} // namespace
