// The multi-user projector's own state (key-exchange cache, share-information
// encryption, moderator password, layout answer, multi-PC level) and the
// multi-user manager's decisions (connect status, master order, user limit,
// dynamic client resolution, notice filter). The encryption and the key
// exchange are checked against the projector's side in
// tests/peers/session_crypto.py.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ConnectSequenceTestSupport.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CProjectorManagerStatusRule.h"
#include "Engine/common/CProjectorManagerTRV10NoticeFilter.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CProjectorTRV10KeyExchange.h"
#include "Engine/common/CProjectorTRV10ShareCipher.h"
#include "Engine/common/CProjectorTRV10State.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "RecordingLog.h"
#include "SessionCryptoTestSupport.h"

using lumora::test::FromHex;
using lumora::test::RecordingLog;
using session_test::Bytes;
using session_test::CryptoPeer;
using session_test::Hex;
using session_test::TestCryptoProvider;
using session_test::Words;

namespace {

// ------------------------------------------------------------ projector state

TEST(ProjectorTRV10Accessors, LayoutAnswerStoresTheDesktopRejectAsAccept)
{
    // Each case holds what Set is given (accept, category, cause) and what Get must then return.
    struct Case {
        bool accept;
        int category, cause;
        uint8_t storedAccept;
        int storedCategory, storedCause;
    };
    // The reject with category 4 and cause 9 is rewritten to an acceptance with category and cause
    // 0. A reject with either number changed, and any acceptance, is stored as given.
    const Case cases[] = {
        {false, 4, 9, 1, 0, 0}, // taken as accepted
        {false, 4, 8, 0, 4, 8},
        {false, 3, 9, 0, 3, 9},
        {true, 4, 9, 1, 4, 9}, // an acceptance is stored as it is
        {true, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.accept << " " << c.category << " " << c.cause);
        CProjectorTRV10LayoutSeq layout;
        _RECV_UPDATE_LAYOUT_INFO out;
        out.nCategory = 77;
        // Before any Set, Get returns 0 and leaves out untouched, so the 77 put in nCategory
        // survives.
        EXPECT_EQ(layout.Get(&out), 0);
        EXPECT_EQ(out.nCategory, 77); // nothing copied before
        // The 41 comes back as the sequence number and the 2 as the update-user flag, with bValid
        // set to 1.
        layout.Set(41, c.accept, c.category, c.cause, 2);
        ASSERT_EQ(layout.Get(&out), 1);
        EXPECT_EQ(out.bValid, 1);
        EXPECT_EQ(out.unSequenceNo, 41u);
        EXPECT_EQ(out.nUpdateUserFlg, 2);
        EXPECT_EQ(out.bAccept, c.storedAccept);
        EXPECT_EQ(out.nCategory, c.storedCategory);
        EXPECT_EQ(out.nCause, c.storedCause);
        EXPECT_EQ(layout.Get(&out), 1); // reading does not clear
    }
}

// The reported level is clamped to 3, and a null record gives 0. 4 and 200 give 3, and so does
// 0xFFFFFFFF, the top 32-bit value.
TEST(ProjectorTRV10Accessors, MultiPCLevelIsCappedAtThree)
{
    const struct {
        uint32_t reported;
        int level;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {200, 3}, {0xFFFFFFFFu, 3}};
    for (const auto& c : cases) {
        _CProjectorInfo info;
        info.m_nMultiPCMaxVersion = c.reported;
        EXPECT_EQ(CProjectorManagerTRV10MasterOrder::RWDVersion(&info), c.level) << c.reported;
    }
    EXPECT_EQ(CProjectorManagerTRV10MasterOrder::RWDVersion(nullptr), 0);
}

// Set keeps a password of 1 to 15 bytes; Check needs the same length and the same bytes.
TEST(ProjectorTRV10Accessors, ModeratorPassword)
{
    const unsigned char right[] = {'1', '2', '3', '4'};
    const unsigned char sixteen[16] = {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'};
    const unsigned char fifteen[15] = {'8', '8', '8', '8', '8', '8', '8', '8', '8', '8', '8', '8', '8', '8', '8'};
    CProjectorTRV10ModeratorPassword password;
    EXPECT_FALSE(password.Has());

    password.Set(4, right);
    EXPECT_TRUE(password.Has());
    EXPECT_TRUE(password.Check(4, right));
    EXPECT_FALSE(password.Check(3, right)); // the right bytes with another length
    const unsigned char longer[] = {'1', '2', '3', '4', '5'};
    EXPECT_FALSE(password.Check(5, longer));
    const unsigned char wrong[] = {'1', '2', '3', '5'};
    EXPECT_FALSE(password.Check(4, wrong));
    EXPECT_FALSE(password.Check(4, nullptr));

    // 16 bytes is one too many, so Set leaves the old password in place.
    password.Set(16, sixteen); // refused: the old one stays
    EXPECT_TRUE(password.Check(4, right));
    EXPECT_FALSE(password.Check(16, sixteen));

    password.Set(15, fifteen); // the longest kept
    EXPECT_TRUE(password.Check(15, fifteen));
    EXPECT_FALSE(password.Check(4, right));

    // A null pointer or a zero length clears the password, and Check then refuses the bytes that
    // matched before.
    password.Set(4, nullptr); // null clears
    EXPECT_FALSE(password.Has());
    password.Set(4, right);
    password.Set(0, right); // zero length clears
    EXPECT_FALSE(password.Has());
    EXPECT_FALSE(password.Check(4, right));
}

// ------------------------------------------------------------ share-information encryption

class ShareCipher : public ::testing::Test {
protected:
    // Uses a fixed 16-byte key in which byte i is 0xA0 + 3i, running from 0xA0 to 0xCD.
    void SetUp() override
    {
        for (size_t i = 0; i < m_key.size(); ++i)
            m_key[i] = static_cast<uint8_t>(0xA0 + i * 3);
        m_encoder.reset(Encrypt::createAESEncoder(m_key.data()));
        ASSERT_TRUE(m_encoder);
    }

    // Byte i is i * 13 + 1 truncated to 8 bits; i = 20 gives 261, stored as 5.
    static Bytes Payload(size_t size)
    {
        Bytes data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 13 + 1);
        return data;
    }

    Bytes m_key = Bytes(16);
    std::unique_ptr<CEncoder> m_encoder;
    // Stands for the projector's side: it answers text requests such as HEADER and AESECB with the
    // bytes that side would produce.
    CryptoPeer m_peer;
};

// The lengths straddle the 16-byte block size. The encrypted form is a 16-byte header plus the
// payload, zero-padded to a whole block.
TEST_F(ShareCipher, EncryptedFormIsThePeersAesOfHeaderPayloadAndPadding)
{
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 4080u}) {
        SCOPED_TRACE(length);
        Bytes data = Payload(length);
        // 0 bytes give 16, 1 and 16 give 32, 17 gives 48, 100 gives 128 and 4080 gives 4096.
        const size_t total = (16 + length + 15) / 16 * 16;
        // Adds 32 bytes of spare capacity, filled with 0xEE so the zeroing after the encrypted
        // bytes can be seen.
        Bytes out(total + 32, 0xEE);
        unsigned char* buffer = out.data();
        unsigned int written = 0;
        ASSERT_EQ(CProjectorTRV10ShareCipher::EncryptData(m_encoder.get(), data.data(),
                                                          static_cast<unsigned int>(length), &buffer,
                                                          static_cast<unsigned int>(out.size()), &written),
                  0);
        EXPECT_EQ(written, total);
        // The plain form: the peer's length header, the data, zero padding.
        Bytes plain = m_peer.mustBytes("HEADER " + std::to_string(length));
        ASSERT_EQ(plain.size(), 16u);
        plain.insert(plain.end(), data.begin(), data.end());
        plain.resize(total, 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(total)),
                  m_peer.mustBytes("AESECB " + Hex(m_key) + " " + Hex(plain)));
        // The rest of the capacity is zeroed.
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(total), out.end()), Bytes(32, 0));

        unsigned char* payload = nullptr;
        int payloadLength = -1;
        Bytes encrypted(out.begin(), out.begin() + static_cast<long>(total));
        ASSERT_EQ(CProjectorTRV10ShareCipher::DecryptData(m_encoder.get(), encrypted.data(),
                                                          static_cast<unsigned int>(total), &payload, &payloadLength),
                  0);
        ASSERT_EQ(payloadLength, static_cast<int>(length));
        // The payload pointer lands 16 bytes into the input and holds the plain data, so
        // DecryptData decrypts in place and skips the header without copying.
        EXPECT_EQ(payload, encrypted.data() + 16);
        EXPECT_EQ(Bytes(payload, payload + payloadLength), data);
    }
}

TEST_F(ShareCipher, CapacityAndLengthEdges)
{
    // 20 bytes need 16 + 20 = 36, padded to 48, so a capacity of 47 is one byte short.
    Bytes data = Payload(20); // 16 + 20 = 36, padded to 48
    Bytes out(64, 0x55);
    unsigned char* buffer = out.data();
    unsigned int written = 7;
    // A capacity that is too small returns -1 and changes neither the output count nor the buffer.
    EXPECT_EQ(CProjectorTRV10ShareCipher::EncryptData(m_encoder.get(), data.data(), 20, &buffer, 47, &written), -1);
    EXPECT_EQ(written, 7u);
    EXPECT_EQ(out, Bytes(64, 0x55)); // nothing written
    EXPECT_EQ(CProjectorTRV10ShareCipher::EncryptData(m_encoder.get(), data.data(), 20, &buffer, 48, &written), 0);
    EXPECT_EQ(written, 48u);
    // With a capacity of exactly 48, the zeroing stops at the capacity: the last 16 bytes keep
    // 0x55.
    EXPECT_EQ(Bytes(out.begin() + 48, out.end()), Bytes(16, 0x55)); // beyond the capacity untouched

    // No encoder: 1, nothing written.
    Bytes untouched(64, 0x33);
    buffer = untouched.data();
    // Without an encoder both calls return 1 and write nothing, not even the output pointer and
    // length.
    EXPECT_EQ(CProjectorTRV10ShareCipher::EncryptData(nullptr, data.data(), 20, &buffer, 64, &written), 1);
    EXPECT_EQ(untouched, Bytes(64, 0x33));
    unsigned char* payload = reinterpret_cast<unsigned char*>(0x1);
    int payloadLength = 9;
    EXPECT_EQ(CProjectorTRV10ShareCipher::DecryptData(nullptr, untouched.data(), 48, &payload, &payloadLength), 1);
    EXPECT_EQ(payload, reinterpret_cast<unsigned char*>(0x1));
    EXPECT_EQ(payloadLength, 9);

    // Not whole blocks, or a header whose length does not fit: -1.
    Bytes cipher(out.begin(), out.begin() + 48);
    // None of these lengths is a multiple of 16, and each gives -1.
    for (unsigned int length : {47u, 33u, 1u}) {
        Bytes copy = cipher;
        EXPECT_EQ(CProjectorTRV10ShareCipher::DecryptData(m_encoder.get(), copy.data(), length, &payload,
                                                          &payloadLength),
                  -1)
            << length;
    }
    // A header declaring 33 payload bytes inside a 32-byte ciphertext, which has room for 16 after
    // the header, is refused with -1.
    Bytes lying = m_peer.mustBytes("HEADER 33"); // 33 bytes declared, 16 carried
    lying.resize(32, 0);
    Bytes lyingCipher = m_peer.mustBytes("AESECB " + Hex(m_key) + " " + Hex(lying));
    EXPECT_EQ(CProjectorTRV10ShareCipher::DecryptData(m_encoder.get(), lyingCipher.data(), 32, &payload,
                                                      &payloadLength),
              -1);
}

// For encrypted output the result is the largest n with (16 + n + 15) / 16 * 16 no more than size:
// size 32 gives 16 and size 300 gives 272. Below 32 not one payload byte fits, so the result is 0.
TEST_F(ShareCipher, LargestPayloadThatFits)
{
    // Below the header nothing fits.
    for (unsigned int size : {0u, 1u, 15u, 16u, 17u, 31u})
        EXPECT_EQ(CProjectorTRV10ShareCipher::GetNecessaryEncryptMaxBuffSize(1, m_encoder.get(), size), 0u) << size;
    // Above it, the largest payload whose encrypted form fits.
    for (unsigned int size = 32; size <= 300; ++size) {
        const unsigned int payload = CProjectorTRV10ShareCipher::GetNecessaryEncryptMaxBuffSize(1, m_encoder.get(), size);
        const auto encrypted = [](unsigned int n) { return (16 + n + 15) / 16 * 16; };
        // Together the two checks pin the result to the exact maximum: it fits, and one more byte
        // does not.
        EXPECT_LE(encrypted(payload), size) << size;
        EXPECT_GT(encrypted(payload + 1), size) << size;
    }
    // Without encryption the size is the payload.
    EXPECT_EQ(CProjectorTRV10ShareCipher::GetNecessaryEncryptMaxBuffSize(0, m_encoder.get(), 100), 100u);
    // With encryption off, or without an encoder, the size is returned unchanged.
    EXPECT_EQ(CProjectorTRV10ShareCipher::GetNecessaryEncryptMaxBuffSize(1, nullptr, 100), 100u);
}

// ------------------------------------------------------------ key exchange

class KeyExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test provider is installed before the CTR encoder is made, and TearDown removes it
        // only after the encoder is destroyed.
        session_crypto::InstallCryptoProviderForTesting(&m_provider);
        m_encoder.reset(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartShareInformation,
                                                       reinterpret_cast<const unsigned char*>(kKeyword),
                                                       static_cast<int>(std::strlen(kKeyword))));
        ASSERT_TRUE(m_encoder);
    }
    void TearDown() override
    {
        m_encoder.reset();
        session_crypto::InstallCryptoProviderForTesting(nullptr);
    }

    // Given to the encoder and, in hex, to the peer, so both sides start from the same keyword.
    static constexpr const char* kKeyword = "Lecture Hall 4";
    TestCryptoProvider m_provider;
    CryptoPeer m_peer;
    std::unique_ptr<CEncoder> m_encoder;
};

TEST_F(KeyExchange, CachesTheValuesTheProjectorSent)
{
    CProjectorTRV10KeyExchange cache;
    const char* publicKey = CProjectorTRV10KeyExchange::GetPublicKey(m_encoder.get());
    const unsigned char* signature = CProjectorTRV10KeyExchange::GetSignature(m_encoder.get());
    ASSERT_TRUE(publicKey);
    ASSERT_TRUE(signature);
    // The peer takes the encoder's public key, its 32-byte signature and the keyword. It answers
    // with five hex words: the client random, a DEK block, the expected RC and TK, and the
    // expected 128-byte DEK.
    const auto words = Words(m_peer.must("EXCHANGE " + Hex(std::string(publicKey)) + " " + Hex(signature, 32) + " " +
                                         Hex(std::string(kKeyword))));
    ASSERT_EQ(words.size(), 5u);
    Bytes random = FromHex(words[0]);
    Bytes dekBlock = FromHex(words[1]);

    cache.UpdateClientRandom(m_encoder.get(), random.data(), static_cast<unsigned int>(random.size()));
    // RC and TK are parsed from hex as unsigned 64-bit values; RS must match what the encoder
    // itself reports.
    EXPECT_EQ(cache.GetRC(), std::stoull(words[2], nullptr, 16));
    EXPECT_EQ(cache.GetTK(), std::stoull(words[3], nullptr, 16));
    EXPECT_EQ(cache.GetRS(), m_encoder->getRS());

    // A block that does not decrypt keeps the cache.
    Bytes garbage(256, 0x5A);
    // A 256-byte block that does not decrypt returns false and leaves the cached DEK as it was in
    // the fresh cache.
    EXPECT_FALSE(cache.UpdateDEK(m_encoder.get(), garbage.data(), 256));
    EXPECT_EQ(Bytes(cache.GetDEK(m_encoder.get()), cache.GetDEK(m_encoder.get()) + 128), Bytes(128, 0));

    // The peer's block is accepted, and the first 128 bytes at GetDEK match the peer's DEK.
    ASSERT_TRUE(cache.UpdateDEK(m_encoder.get(), dekBlock.data(), static_cast<int>(dekBlock.size())));
    EXPECT_EQ(Bytes(cache.GetDEK(m_encoder.get()), cache.GetDEK(m_encoder.get()) + 128), FromHex(words[4]));
}

// Without an encoder nothing is cached: the numbers read 0, UpdateDEK fails and the pointer
// getters return null.
TEST(ProjectorTRV10KeyExchange, WithoutAnEncoder)
{
    CProjectorTRV10KeyExchange cache;
    unsigned char block[256] = {};
    cache.UpdateClientRandom(nullptr, block, sizeof block);
    EXPECT_EQ(cache.GetRC(), 0u);
    EXPECT_EQ(cache.GetRS(), 0u);
    EXPECT_EQ(cache.GetTK(), 0u);
    EXPECT_FALSE(cache.UpdateDEK(nullptr, block, sizeof block));
    EXPECT_EQ(cache.GetDEK(nullptr), nullptr);
    EXPECT_EQ(CProjectorTRV10KeyExchange::GetPublicKey(nullptr), nullptr);
    EXPECT_EQ(CProjectorTRV10KeyExchange::GetSignature(nullptr), nullptr);
}

// ------------------------------------------------------------ connect status

TEST(ManagerTRV10Status, Transitions)
{
    // Each case gives the current and requested status as numbers, whether a client still retries,
    // the count of started sessions before the call and the number of listed projectors. The
    // expected status, notice code and count follow.
    struct Case {
        const char* what;
        int current, requested;
        bool retrying;
        int countBefore, connectCount;
        int status, notice, countAfter;
    };
    // With three projectors, a request for 4 from 2 raises the count from 0 to 1 and gives 3. The
    // second start raises it to 2 and stays at 3. The third reaches 3, equal to the connect count,
    // and gives 4. With one projector the first start already gives 4. From 1 the count still
    // rises, but the status stays 1.
    const Case cases[] = {
        {"first session start of three", 2, 4, false, 0, 3, 3, 0, 1},
        {"second start stays at 3", 3, 4, false, 1, 3, 3, 0, 2},
        {"last start", 3, 4, false, 2, 3, 4, 0, 3},
        {"single projector", 2, 4, false, 0, 1, 4, 0, 1},
        {"start while joining keeps 1", 1, 4, false, 0, 3, 1, 0, 1},
        {"6 and 4 while a client retries", 6, 4, true, 3, 3, 6, 0, 3},
        {"6 and 4 once none retries", 6, 4, false, 3, 3, 7, 0, 3},
        {"6 ignores other requests", 6, 8, false, 3, 3, 6, 0, 3},
        {"6 ignores 9", 6, 9, false, 3, 3, 6, 0, 3},
        {"7 and 8", 7, 8, false, 3, 3, 8, 0, 3},
        {"8 and 4 ends the reconnect", 8, 4, false, 3, 3, 4, -423, 3},
        {"7 and 4 ends the reconnect", 7, 4, false, 3, 3, 4, -423, 3},
        {"5 and 6 starts the reconnect", 5, 6, false, 3, 3, 6, -422, 3},
        {"4 and 5", 4, 5, false, 3, 3, 5, 0, 3},
        {"0 and 1", 0, 1, false, 0, 3, 1, 0, 0},
        {"1 and 2", 1, 2, false, 0, 3, 2, 0, 0},
        {"cancel", 2, 9, false, 0, 3, 9, 0, 0},
        {"7 and 9", 7, 9, false, 3, 3, 9, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int count = c.countBefore;
        int asked = 0;
        // The retry predicate is passed as a callable, and the count is updated through the
        // reference.
        const auto change = CProjectorManagerStatusRule::Apply(
            static_cast<ManagerStatus>(c.current), static_cast<ManagerStatus>(c.requested),
            [&] {
                ++asked;
                return c.retrying;
            },
            count, c.connectCount);
        EXPECT_EQ(static_cast<int>(change.status), c.status);
        EXPECT_FALSE(change.refused);
        // -422 comes with the move from 5 to 6, and -423 with the moves from 7 or 8 to 4.
        // enteredReconnecting is set exactly when the code is -422; the other cases post 0.
        EXPECT_EQ(change.noticeRetCode, c.notice);
        EXPECT_EQ(change.enteredReconnecting, c.notice == -422);
        EXPECT_EQ(count, c.countAfter);
        // Among these cases, the predicate is asked just for the change from 6 to 4.
        EXPECT_EQ(asked, c.current == 6 && c.requested == 4 ? 1 : 0);
    }
}

// Two session starts with three listed projectors leave the manager in ConnectingRest, so a listed
// projector that never starts keeps the group there.
TEST(ManagerTRV10Status, AListedProjectorThatNeverConnectsKeepsThree)
{
    int count = 0;
    ManagerStatus status = ManagerStatus::Connecting;
    for (int started = 0; started < 2; ++started)
        status =
            CProjectorManagerStatusRule::Apply(status, ManagerStatus::Session, [] { return false; }, count, 3).status;
    // The count is 2 here; the next call raises it to 3, equal to the connect count, and gives
    // Session.
    EXPECT_EQ(status, ManagerStatus::ConnectingRest);
    EXPECT_EQ(CProjectorManagerStatusRule::Apply(status, ManagerStatus::Session, [] { return false; }, count, 3).status,
              ManagerStatus::Session);
}

// The changes the group's life makes, and those it never makes: a refused
// change keeps the status and says what it refused.
TEST(ManagerStatusRule, LegalAndRefusedChanges)
{
    using S = ManagerStatus;
    // One change per row: whether IsLegal accepts it and, in why, what the change means.
    struct Row {
        S from, to;
        bool legal;
        const char* why;
    };
    const Row rows[] = {
        {S::NotConnect, S::JoinNetwork, true, "a connect starts"},
        {S::JoinNetwork, S::Connecting, true, "a server joined the network"},
        {S::Connecting, S::ConnectingRest, true, "the master's session is up, the others connect"},
        {S::Connecting, S::Session, true, "a single projector's session is up"},
        {S::ConnectingRest, S::Session, true, "every session is up"},
        {S::Session, S::ReconnectBegin, true, "a connection was lost"},
        {S::ConnectingRest, S::ReconnectBegin, true, "a connection was lost while the others connect"},
        {S::ReconnectBegin, S::Reconnecting, true, "a server joined again"},
        {S::Reconnecting, S::ReconnectingGetUser, true, "every session is back"},
        {S::ReconnectingGetUser, S::WaitUserList, true, "the user list was asked for"},
        {S::ReconnectingGetUser, S::Session, true, "the user list came at once"},
        {S::WaitUserList, S::Session, true, "the user list came"},
        {S::WaitUserList, S::Reconnecting, true, "lost again while waiting for the user list"},
        {S::Connecting, S::Stop, true, "the master refused"},
        {S::Session, S::Stop, true, "the group ends"},
        {S::Session, S::Session, true, "a late session start is counted"},
        {S::NotConnect, S::Session, false, "a session before the connect started"},
        {S::NotConnect, S::Reconnecting, false, "nothing to reconnect"},
        {S::NotConnect, S::ReconnectBegin, false, "nothing was lost"},
        {S::JoinNetwork, S::Session, false, "a session before a server joined"},
        {S::JoinNetwork, S::Reconnecting, false, "a reconnect before the first connect"},
        {S::Session, S::Connecting, false, "the group does not connect again while up"},
        {S::Session, S::JoinNetwork, false, "only a new connect joins again, from NotConnect"},
        {S::Session, S::Reconnecting, false, "a reconnect begins first"},
        {S::Session, S::WaitUserList, false, "the user list is waited for only after a reconnect"},
        {S::Reconnecting, S::Session, false, "the user list is asked for first"},
        {S::Reconnecting, S::Stop, false, "a reconnect runs to its end"},
        {S::ReconnectBegin, S::Session, false, "the servers join first"},
        {S::Stop, S::JoinNetwork, false, "a stopped group stays stopped"},
        {S::Stop, S::Session, false, "a stopped group stays stopped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(CProjectorManagerStatusRule::IsLegal(row.from, row.to), row.legal);
    }
    // Apply checks the change a report leads to.
    int count = 0;
    // Apply on a refused change keeps the status, names the refused status in refusedStatus and
    // raises no reconnect flag.
    auto change = CProjectorManagerStatusRule::Apply(S::NotConnect, S::Reconnecting, [] { return false; }, count, 1);
    EXPECT_TRUE(change.refused);
    EXPECT_EQ(change.status, S::NotConnect);
    EXPECT_EQ(change.refusedStatus, S::Reconnecting);
    EXPECT_EQ(change.noticeRetCode, 0) << "a refused change posts no notice";
    EXPECT_FALSE(change.enteredReconnecting);
    // Stop refuses Session too, matching the table's last row.
    change = CProjectorManagerStatusRule::Apply(S::Stop, S::Session, [] { return false; }, count, 1);
    EXPECT_TRUE(change.refused);
    EXPECT_EQ(change.status, S::Stop);
}

// ------------------------------------------------------------ master order

struct ListedProjector {
    // A projector as listed: its id, its reported multi-PC version and its unique information
    // bytes.
    int id;
    uint32_t version;
    std::vector<uint8_t> unique;
};

std::unique_ptr<_CProjectorInfo> Record(const ListedProjector& p)
{
    auto info = std::make_unique<_CProjectorInfo>();
    info->m_ProjectorID = p.id;
    info->m_nMultiPCMaxVersion = p.version;
    // Copies kProjectorUniqueInfoSize bytes from unique, so each vector given must hold at least
    // that many.
    std::memcpy(info->m_ucUniqueInfo, p.unique.data(), kProjectorUniqueInfoSize);
    return info;
}

// Insert keeps the list sorted as records arrive. A higher version (capped at 3) goes first, then
// smaller unique information, and full ties stay in arrival order.
TEST(ManagerTRV10MasterOrder, Table)
{
    struct Case {
        const char* what;
        std::vector<ListedProjector> listed;
        std::vector<int> order;
    };
    const std::vector<uint8_t> a = {0, 0, 0, 0, 0, 1};
    const std::vector<uint8_t> b = {0, 0, 0, 0, 0, 2};
    const std::vector<uint8_t> c = {1, 0, 0, 0, 0, 0};
    // In the first case a ends in 1, b ends in 2 and c starts with 1, so a < b < c and the ids
    // come out 2, 3, 1. In the case with version 7, that 7 counts as 3, so the unique bytes decide
    // and projector 1 stays ahead.
    const Case cases[] = {
        {"equal versions: smaller unique information first", {{1, 2, c}, {2, 2, a}, {3, 2, b}}, {2, 3, 1}},
        {"equal everything: list order", {{1, 2, a}, {2, 2, a}, {3, 2, a}}, {1, 2, 3}},
        {"higher version listed last goes to the front", {{1, 1, a}, {2, 1, b}, {3, 3, c}}, {3, 1, 2}},
        {"version above 3 counts as 3", {{1, 3, a}, {2, 7, b}}, {1, 2}},
        {"lower version after", {{1, 3, c}, {2, 1, a}, {3, 2, a}}, {1, 3, 2}},
        {"one projector", {{5, 0, a}}, {5}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<std::unique_ptr<_CProjectorInfo>> records;
        PROJECTOR_INFO_LIST order;
        for (const ListedProjector& p : test.listed) {
            records.push_back(Record(p));
            CProjectorManagerTRV10MasterOrder::Insert(order, records.back().get());
        }
        std::vector<int> ids;
        for (const _CProjectorInfo* info : order)
            ids.push_back(info->m_ProjectorID);
        EXPECT_EQ(ids, test.order);
    }
}

// Inserts three records. The first logs only Master!. The second, with the same version and
// smaller unique information, logs the three comparison lines and then Master!. The third, with a
// higher version, logs RWD Version is Big! and then Master!.
TEST(ManagerTRV10MasterOrder, LogLines)
{
    RecordingLog log(&g_pPrjControllerLog);
    auto first = Record({1, 2, {0, 0, 0, 0, 0, 9}});
    auto second = Record({2, 2, {0, 0, 0, 0, 0, 1}});
    auto third = Record({3, 3, {0, 0, 0, 0, 0, 1}});
    PROJECTOR_INFO_LIST order;
    CProjectorManagerTRV10MasterOrder::Insert(order, first.get());
    CProjectorManagerTRV10MasterOrder::Insert(order, second.get());
    CProjectorManagerTRV10MasterOrder::Insert(order, third.get());
    std::vector<std::string> expected = {"Master!", "RWD Version is equal.", "SupportModeration Flg is same.",
                                         "UniqInfo is small.", "Master!", "RWD Version is Big!", "Master!"};
    std::vector<std::string> seen;
    for (const std::string& line : log.Lines()) {
        EXPECT_NE(line.find("CProjectorManagerTRV10::ConnectProjector. "), std::string::npos) << line;
        // Lines look like "function. line. message": the second ". " ends the line number, and the
        // message starts two characters after it.
        const size_t afterLine = line.find(". ", line.find(". ") + 2) + 2; // "function. line. "
        seen.push_back(line.substr(afterLine));
    }
    EXPECT_EQ(seen, expected);
}

// ------------------------------------------------------------ connect preparation

TEST(ManagerTRV10ConnectRules, UserLimit)
{
    // MaxUserNum takes the smallest non-zero m_nMaxUserNum of the records. When all of them are
    // zero, the capability blocks decide.
    struct Case {
        const char* what;
        std::vector<uint32_t> reported;
        std::vector<unsigned char> capabilityUsers;
        int limit;
    };
    // {8, 4, 6} gives 4 and ignores the capability 16s, {0, 6, 0} gives 6, and {0, 0} falls back
    // to {12, 10} and gives 10.
    const Case cases[] = {
        {"smallest non-zero", {8, 4, 6}, {16, 16, 16}, 4},
        {"zeros do not lower the limit", {0, 6, 0}, {2, 2, 2}, 6},
        {"all zero: the capability blocks decide", {0, 0}, {12, 10}, 10},
        {"one projector", {32}, {2}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<_CProjectorInfo>> records;
        std::vector<const _CProjectorInfo*> pointers;
        std::vector<std::unique_ptr<Capability>> blocks;
        CapabilityList list;
        for (size_t i = 0; i < c.reported.size(); ++i) {
            records.push_back(std::make_unique<_CProjectorInfo>());
            records.back()->m_nMaxUserNum = c.reported[i];
            pointers.push_back(records.back().get());
            blocks.push_back(std::make_unique<Capability>());
            blocks.back()->setMpcMaxUser(c.capabilityUsers[i]);
            list.add(blocks.back().get());
        }
        EXPECT_EQ(CProjectorManagerTRV10ConnectRules::MaxUserNum(pointers, list), c.limit);
    }
}

// The record's m_nStatus chooses the source. 1 follows the capability flag and 2 follows the
// search record's byte. 4 gives true with both set, and 0 gives false even with capability
// support.
TEST(ManagerTRV10ConnectRules, DynamicClientResolution)
{
    const struct {
        uint32_t status;
        bool dynamicByte, capabilitySupports, expected;
    } cases[] = {
        {1, false, true, true},   // nobody on it: the capability decides
        {1, true, false, false},
        {2, true, false, true},   // another user on it: the search record's byte
        {2, false, true, false},
        {4, true, true, true},
        {0, false, true, false},
    };
    for (const auto& c : cases) {
        _CProjectorInfo info;
        info.m_nStatus = c.status;
        info.m_bDynamicClientResolution = c.dynamicByte;
        EXPECT_EQ(CProjectorManagerTRV10ConnectRules::DynamicClientResolution(info, c.capabilitySupports), c.expected)
            << c.status << " " << c.dynamicByte << " " << c.capabilitySupports;
    }
}

// ------------------------------------------------------------ notice filter

// The manager as the filter sees it. Records forwards; must not call back
// into the filter (the status notices are posted under the status lock).
class FilterHost : public CProjectorManagerTRV10NoticeFilter::Host {
public:
    // One forwarded notice. retCode is read from bytes 12 to 15 of a record of at least 16 bytes,
    // where Notice's nRetCode lands, and is 0 otherwise.
    struct Forward {
        int code;
        bool hasData;
        int size;
        int32_t retCode;
    };
    bool HasProjectionController() override { return controller; }
    int ForwardToController(int code, void* data, int size) override
    {
        int32_t retCode = 0;
        if (data && size >= 16)
            std::memcpy(&retCode, static_cast<unsigned char*>(data) + 12, 4);
        forwards.push_back({code, data != nullptr, size, retCode});
        // 55 marks a forwarded notice's result, distinct from the filter's own 0 and -1.
        return 55;
    }
    bool IsEndFlg() override { return endFlag; }
    int GetConnectModeOfList() override { return connectMode; }
    // withNetwork set to false returns null, for the case with no network manager.
    INetworkManager* GetNetworkManager() override { return withNetwork ? &network : nullptr; }
    bool GetCheckConnectSSIDFlg() override { return checkSSID; }
    void ResetUpdateLayoutState() override { ++layoutResets; }

    bool controller = true;
    bool endFlag = false;
    int connectMode = 0;
    bool withNetwork = true;
    bool checkSSID = false;
    int layoutResets = 0;
    std::vector<Forward> forwards;
    lumora::test::FakeNetworkManager network;
};

// Builds a notice record with the given message code, projector id and result code; its other
// fields are zero.
CONNECT_RETINFO Notice(int code, int projector, int retCode)
{
    CONNECT_RETINFO info{};
    info.nSize = kConnectRetInfoSize;
    info.nMessageCode = static_cast<uint32_t>(code);
    info.nProjectorID = static_cast<uint32_t>(projector);
    info.nRetCode = retCode;
    return info;
}

// With the end flag set, code 3 for all projectors (-1) passes whatever its result code, while a
// close of one projector does not. Code 2 passes with -432 and not with -406. Codes 14 and 10006
// pass but are forwarded without their record, at size 0. The others are dropped with result 0.
TEST(ManagerTRV10NoticeFilter, WhileTheEndFlagIsSet)
{
    struct Case {
        const char* what;
        int code, projector, retCode;
        bool passes, withoutData;
    };
    const Case cases[] = {
        {"close of all, code 0", 3, -1, 0, true, false},
        {"close of all with a loss's cause", 3, -1, -406, true, false},
        {"close of one projector", 3, 2, 0, false, false},
        {"disconnect myself only", 2, 1, -432, true, false},
        {"another failure", 2, 1, -406, false, false},
        {"all threads ended", 14, -1, 0, true, true},
        {"disconnect end", 10006, -1, 0, true, true},
        {"connect success", 1, 1, 0, false, false},
        {"status error", 9, -1, -423, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterHost host;
        host.endFlag = true;
        CONNECT_RETINFO notice = Notice(c.code, c.projector, c.retCode);
        const int result = CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, c.code, &notice, sizeof notice);
        if (!c.passes) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(host.forwards.empty());
            continue;
        }
        EXPECT_EQ(result, 55);
        ASSERT_EQ(host.forwards.size(), 1u);
        EXPECT_EQ(host.forwards[0].code, c.code);
        EXPECT_EQ(host.forwards[0].hasData, !c.withoutData);
        EXPECT_EQ(host.forwards[0].size, c.withoutData ? 0 : static_cast<int>(sizeof notice));
    }
}

// Without a controller the filter returns -1 and logs it, with or without a record.
TEST(ManagerTRV10NoticeFilter, WithoutAControllerAndInNormalRunning)
{
    FilterHost none;
    none.controller = false;
    CONNECT_RETINFO notice = Notice(2, 1, -401);
    RecordingLog log(&g_pPrjControllerLog);
    EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(none, 2, &notice, sizeof notice), -1);
    EXPECT_TRUE(log.Contains("m_pProjectionController == 0. nRet=-1"));
    EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(none, 14, nullptr, 0), -1);

    FilterHost host;
    // In normal running these codes pass with their record, and the result code read out is the
    // -401 set in the notice.
    for (int code : {1, 2, 4, 5, 9, 12}) {
        EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, code, &notice, sizeof notice), 55);
        EXPECT_EQ(host.forwards.back().code, code);
        EXPECT_EQ(host.forwards.back().retCode, -401);
    }
    // A null record is forwarded as well.
    EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 5, nullptr, 0), 55); // no record
}

// A code 2 loss with -406 is forwarded as -431 when the list's connect mode is 1, the SSID check
// flag is set, a network manager exists, its check returns 0 and the network is not joined. In the
// other cases it stays -406.
TEST(ManagerTRV10NoticeFilter, ConnectionLostAfterLeavingTheProjectorNetwork)
{
    struct Case {
        const char* what;
        int connectMode;
        bool checkSSID, withNetwork;
        int checkResult;
        bool joined;
        int32_t forwarded;
        int checks;
    };
    const Case cases[] = {
        {"local network: unchanged", 0, true, true, 0, false, -406, 0},
        {"mode 1, still joined", 1, true, true, 0, true, -406, 1},
        {"mode 1, left the network", 1, true, true, 0, false, -431, 1},
        {"mode 1, check failed", 1, true, true, -207, false, -406, 1},
        {"mode 1, network not checked by the server", 1, false, true, 0, false, -406, 0},
        {"mode 1, no network manager", 1, true, false, 0, false, -406, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterHost host;
        host.connectMode = c.connectMode;
        host.checkSSID = c.checkSSID;
        host.withNetwork = c.withNetwork;
        host.network.checkResult = c.checkResult;
        host.network.alreadyJoined = c.joined;
        CONNECT_RETINFO notice = Notice(2, 3, -406);
        notice.nRetCategory = 99;
        EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 2, &notice, sizeof notice), 55);
        ASSERT_EQ(host.forwards.size(), 1u);
        // -431 replaces -406 just in the third case, and the forwarded size stays that of the full
        // notice.
        EXPECT_EQ(host.forwards[0].retCode, c.forwarded);
        EXPECT_EQ(host.forwards[0].size, static_cast<int>(sizeof notice));
        // checkCalls counts network checks: 0 where the mode, the flag or the missing manager
        // rules the check out, and 1 otherwise.
        EXPECT_EQ(host.network.checkCalls.load(), c.checks);
        EXPECT_EQ(notice.nRetCode, -406); // the poster's record is not changed
    }
}

// Code 9 with -422 resets the layout update once; code 9 with -423 and code 2 with -422 do not,
// and all three notices are forwarded.
TEST(ManagerTRV10NoticeFilter, ReconnectStartResetsTheLayoutUpdate)
{
    FilterHost host;
    CONNECT_RETINFO start = Notice(9, -1, -422);
    CONNECT_RETINFO end = Notice(9, -1, -423);
    CONNECT_RETINFO other = Notice(2, 1, -422);
    CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 9, &end, sizeof end);
    CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 2, &other, sizeof other);
    EXPECT_EQ(host.layoutResets, 0);
    CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 9, &start, sizeof start);
    EXPECT_EQ(host.layoutResets, 1);
    EXPECT_EQ(host.forwards.size(), 3u);
}

// The 15-byte record is one byte shorter than the 16 needed to reach the result code at offset 12.
TEST(ManagerTRV10NoticeFilter, ShortRecordsAreNotRead)
{
    FilterHost host;
    host.endFlag = true;
    unsigned char shortRecord[15] = {};
    // Too short to carry a result code: a 2 is not taken as -432, a 3 not as a close of all.
    EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 2, shortRecord, sizeof shortRecord), 0);
    EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 3, shortRecord, sizeof shortRecord), 0);
    EXPECT_EQ(CProjectorManagerTRV10NoticeFilter::CallbackMessage(host, 3, nullptr, 0), 0);
    EXPECT_TRUE(host.forwards.empty());
}

// Started(3) arms three ends, and the third Ended is the one that returns true. Ended before
// Started, or after the count has reached 0, returns false, and Running stays at 0 rather than
// going negative.
TEST(ManagerTRV10ServerCount, OnlyTheLastEndCounts)
{
    CProjectorManagerTRV10ServerCount count;
    EXPECT_FALSE(count.Ended()); // nothing started
    count.Started(3);
    EXPECT_FALSE(count.Ended());
    EXPECT_FALSE(count.Ended());
    EXPECT_TRUE(count.Ended());
    EXPECT_FALSE(count.Ended());
    EXPECT_EQ(count.Running(), 0);
}

} // namespace
