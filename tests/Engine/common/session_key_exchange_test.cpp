// The RSA key exchange against the projector's side played by
// tests/peers/session_crypto.py: it checks the PEM text and the signature
// the PC made, encrypts a client random and a DEK block to that key, and
// both sides then make the same keystream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "Engine/Mac/CommonMac/CEncoderAESZKCTR_Mac.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "SessionCryptoTestSupport.h"

using lumora::test::FromHex;
using session_test::Bytes;
using session_test::CryptoPeer;
using session_test::Hex;
using session_test::Hex64;
using session_test::TestCryptoProvider;
using session_test::Words;

namespace {

class SessionKeyExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test provider is installed before the encoder is created, so the key pair and
        // signature are made while that provider is in place; TearDown undoes these steps in
        // reverse order.
        session_crypto::InstallCryptoProviderForTesting(&m_provider);
        m_encoder.reset(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartShareInformation,
                                                       reinterpret_cast<const unsigned char*>(kKeyword),
                                                       static_cast<int>(std::strlen(kKeyword))));
        // The std::string copy stops at the first NUL in the key field, so m_pemHex holds only the
        // text, as hex so that it fits one space-separated word of a peer command;
        // PublicKeyTextLayout checks that the rest of the field is zero.
        m_pemHex = Hex(std::string(m_encoder->getPublicKey()));
    }
    void TearDown() override
    {
        // The encoder is destroyed first, while the provider it was made under is still installed,
        // and only then is the provider removed.
        m_encoder.reset();
        session_crypto::InstallCryptoProviderForTesting(nullptr);
    }

    // The peer's RSA-OAEP encryption of a plaintext to the encoder's key.
    Bytes Encrypted(const Bytes& plaintext) { return m_peer.mustBytes("RSAENC " + m_pemHex + " " + Hex(plaintext)); }

    // Builds a DEK plaintext of `total` bytes filled from a seeded generator, so each case is
    // repeatable, and writes `length` little-endian into the first four bytes; for example, length
    // 128 gives 80 00 00 00.
    static Bytes DekBlock(uint32_t length, size_t total, unsigned seed)
    {
        std::mt19937 random(seed);
        Bytes block(total);
        for (auto& byte : block)
            byte = static_cast<uint8_t>(random());
        block[0] = static_cast<uint8_t>(length);
        block[1] = static_cast<uint8_t>(length >> 8);
        block[2] = static_cast<uint8_t>(length >> 16);
        block[3] = static_cast<uint8_t>(length >> 24);
        return block;
    }
    // Always copies the full 128-byte DEK field, whatever the current DEK length, so the tests
    // also see any bytes beyond that length.
    Bytes Dek() const { return Bytes(m_encoder->getDEK(), m_encoder->getDEK() + 128); }

    static constexpr const char* kKeyword = "Conference-Room 2";
    TestCryptoProvider m_provider;
    CryptoPeer m_peer;
    std::unique_ptr<CEncoder> m_encoder;
    std::string m_pemHex;
};

// The EXCHANGE answer has five words: the encrypted client random, the encrypted DEK block, RC,
// TK, and the DEK as hex.
TEST_F(SessionKeyExchange, PeerChecksKeyAndSignatureAndBothSidesShareTheKeystream)
{
    const std::string answer = m_peer.must("EXCHANGE " + m_pemHex + " " + Hex(m_encoder->getSignature(), 32) + " " +
                                           Hex(std::string(kKeyword)));
    const auto words = Words(answer);
    ASSERT_EQ(words.size(), 5u) << answer;
    Bytes encryptedRandom = FromHex(words[0]);
    Bytes encryptedDek = FromHex(words[1]);
    // Each block is 256 bytes, one RSA block of the 2048-bit key that PublicKeyTextLayout
    // describes.
    EXPECT_EQ(encryptedRandom.size(), 256u);
    EXPECT_EQ(encryptedDek.size(), 256u);
    const uint64_t rc = std::stoull(words[2], nullptr, 16);
    const uint64_t tk = std::stoull(words[3], nullptr, 16);
    const Bytes dek = FromHex(words[4]);

    // updateClientRandom decrypts the block and takes RC and TK from it, so they must match the
    // values the peer chose.
    m_encoder->updateClientRandom(encryptedRandom.data(), static_cast<unsigned int>(encryptedRandom.size()));
    EXPECT_EQ(m_encoder->getRC(), rc);
    EXPECT_EQ(m_encoder->getTK(), tk);
    ASSERT_TRUE(m_encoder->decryptDEK(encryptedDek.data(), static_cast<int>(encryptedDek.size())));
    EXPECT_EQ(m_encoder->getDEKLength(), 128u);
    EXPECT_EQ(Dek(), dek);

    // A data channel keyed as the session does it, and the projector's side.
    std::unique_ptr<CEncoder> channel(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartPen, nullptr, 0));
    // A second encoder, made with the pen counter start and no keyword, gets RC, RS and the DEK
    // from the handshake encoder, as a data channel is keyed.
    channel->setRC(m_encoder->getRC());
    channel->setRS(m_encoder->getRS());
    channel->setDEK(m_encoder->getDEK(), static_cast<int>(m_encoder->getDEKLength()));
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    const Bytes plain = data;
    ASSERT_EQ(channel->encrypt(data.data(), 100), 100);
    // The peer builds its own counter state from the same start, RC and RS, and takes the first 16
    // bytes of the DEK as its key.
    m_peer.must("CTRNEW pen " + Hex64(session_crypto::kCtrStartPen) + " " + Hex64(rc) + " " +
                Hex64(m_encoder->getRS()) + " " + Hex(dek.data(), 16));
    // The peer runs its keystream over the plaintext and must produce the same bytes the client
    // encrypted, so both sides hold the same keystream.
    EXPECT_EQ(data, m_peer.mustBytes("CTRRUN pen " + Hex(plain)));
}

TEST_F(SessionKeyExchange, PeerRefusesAWrongSignatureOrKeyword)
{
    Bytes signature(m_encoder->getSignature(), m_encoder->getSignature() + 32);
    // Flips the lowest bit of the last signature byte; rfind(prefix, 0) == 0 tests that the answer
    // starts with "ERR signature".
    signature[31] ^= 1;
    const std::string keyword = Hex(std::string(kKeyword));
    EXPECT_EQ(m_peer.ask("EXCHANGE " + m_pemHex + " " + Hex(signature) + " " + keyword).rfind("ERR signature", 0), 0u);
    // The correct signature with the keyword "other" is refused in the same way, so the signature
    // is checked against the keyword.
    EXPECT_EQ(m_peer.ask("EXCHANGE " + m_pemHex + " " + Hex(m_encoder->getSignature(), 32) + " " +
                         Hex(std::string("other")))
                  .rfind("ERR signature", 0),
              0u);
    // A text with a bare LF where CR LF belongs is not the layout.
    std::string pem = m_encoder->getPublicKey();
    // Removes only the first CR, which leaves one bare LF after the header line.
    pem.erase(pem.find('\r'), 1);
    EXPECT_EQ(m_peer.ask("RSAENC " + Hex(pem) + " 00").rfind("ERR", 0), 0u);
}

// Each case encrypts a DekBlock to the encoder's key: 128 in 131 bytes is refused while 128 in 132
// bytes is taken, length 129 is refused, and "first_again" shows that a valid block is still taken
// after refusals.
TEST_F(SessionKeyExchange, DekBlockTable)
{
    struct Case {
        const char* name;
        uint32_t length;
        size_t total;
        bool taken;
    };
    const Case cases[] = {
        {"131_bytes", 128, 131, false}, {"132_bytes_length_128", 128, 132, true},
        {"length_129", 129, 132, false}, {"length_5_in_200_bytes", 5, 200, true},
        {"length_0", 0, 132, true},       {"length_huge", 0xFFFFFFFF, 214, false},
        {"first_again", 128, 132, true},
    };
    // The seed goes up for each case, so every block has a different random fill.
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The DEK and its length are saved first, so a refused block can be shown to leave both
        // unchanged.
        const Bytes before = Dek();
        const unsigned int lengthBefore = m_encoder->getDEKLength();
        const Bytes plaintext = DekBlock(c.length, c.total, seed++);
        Bytes block = Encrypted(plaintext);
        EXPECT_EQ(m_encoder->decryptDEK(block.data(), static_cast<int>(block.size())), c.taken);
        if (c.taken) {
            EXPECT_EQ(m_encoder->getDEKLength(), c.length);
            // The expected DEK is the plaintext bytes from 4 to 4+length, padded with zeros to
            // 128; for length 5 in 200 bytes that is bytes 4 to 8 and then 123 zeros, so a shorter
            // DEK clears the older bytes.
            Bytes expected(plaintext.begin() + 4, plaintext.begin() + 4 + c.length);
            expected.resize(128, 0);
            EXPECT_EQ(Dek(), expected);
        } else {
            EXPECT_EQ(Dek(), before);
            EXPECT_EQ(m_encoder->getDEKLength(), lengthBefore);
        }
    }

    // Blocks that do not decrypt, and missing ones.
    const Bytes before = Dek();
    Bytes garbage(256, 0x5A);
    EXPECT_FALSE(m_encoder->decryptDEK(garbage.data(), 256));
    Bytes good = Encrypted(DekBlock(128, 132, 50));
    // Changing one bit of a valid ciphertext makes it fail to decrypt.
    good[100] ^= 0x40;
    EXPECT_FALSE(m_encoder->decryptDEK(good.data(), 256));
    EXPECT_FALSE(m_encoder->decryptDEK(good.data(), 255));
    EXPECT_FALSE(m_encoder->decryptDEK(nullptr, 256));
    EXPECT_FALSE(m_encoder->decryptDEK(good.data(), 0));
    EXPECT_FALSE(m_encoder->decryptDEK(good.data(), -1));
    // None of the refused calls, including null, zero, negative or short sizes, changed the DEK
    // field.
    EXPECT_EQ(Dek(), before);
}

TEST_F(SessionKeyExchange, ClientRandomTable)
{
    // 24 bytes: RC from bytes 8-15 and TK from 16-23, little-endian.
    Bytes random = FromHex("ffffffffffffffff 0102030405060708 1112131415161718");
    Bytes block = Encrypted(random);
    m_encoder->updateClientRandom(block.data(), static_cast<unsigned int>(block.size()));
    // Bytes 8 to 15 (01..08), read little-endian, give 0x0807060504030201.
    EXPECT_EQ(m_encoder->getRC(), 0x0807060504030201ULL);
    EXPECT_EQ(m_encoder->getTK(), 0x1817161514131211ULL);

    // Changes nothing: short plaintexts, blocks that do not decrypt, none.
    Bytes shortBlock = Encrypted(Bytes(23, 0x77));
    m_encoder->updateClientRandom(shortBlock.data(), static_cast<unsigned int>(shortBlock.size()));
    Bytes garbage(256, 0x33);
    m_encoder->updateClientRandom(garbage.data(), 256);
    m_encoder->updateClientRandom(nullptr, 256);
    m_encoder->updateClientRandom(block.data(), 0);
    // The values are still those set from the first valid block.
    EXPECT_EQ(m_encoder->getRC(), 0x0807060504030201ULL);
    EXPECT_EQ(m_encoder->getTK(), 0x1817161514131211ULL);

    // A longer plaintext: only bytes 8-23 count.
    Bytes longer(60, 0);
    // With a 60-byte plaintext, byte 8 alone sets RC to 0x42 and byte 16 alone sets TK to 0x24;
    // extra length is accepted.
    longer[8] = 0x42;
    longer[16] = 0x24;
    Bytes longBlock = Encrypted(longer);
    m_encoder->updateClientRandom(longBlock.data(), static_cast<unsigned int>(longBlock.size()));
    EXPECT_EQ(m_encoder->getRC(), 0x42u);
    EXPECT_EQ(m_encoder->getTK(), 0x24u);
}

TEST_F(SessionKeyExchange, PublicKeyTextLayout)
{
    const std::string pem = m_encoder->getPublicKey();
    // SubjectPublicKeyInfo of a 2048-bit key: 294 DER bytes, 392 base64
    // characters in 7 lines (6 of 64, one of 8).
    EXPECT_EQ(pem.size(), 26u + 2u + 392u + 6u * 2u + 2u + 24u);
    size_t lines = 0;
    for (size_t at = 0; (at = pem.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    // Eight CRLFs: one after the header and one after each of the seven base64 lines.
    EXPECT_EQ(lines, 8u);
    EXPECT_EQ(pem.find('\n'), pem.find("\r\n") + 1);
    // The rest of the field is zero.
    const char* field = m_encoder->getPublicKey();
    // Reads the raw field up to 512 bytes and requires every byte after the text to be zero.
    for (size_t i = pem.size(); i < 512; ++i)
        ASSERT_EQ(field[i], 0) << i;
}

} // namespace
