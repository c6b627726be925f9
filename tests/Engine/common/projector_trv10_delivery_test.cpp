// Delivery transfers through the multi-user manager's handlers, called as
// the session client calls them: blocks over UDP and TCP, resend requests
// on the master's session, announcements, the projector's control
// messages, the moderator's control requests and their queue, and the
// notices 12 the engine receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "TRV10ShareTestSupport.h"

namespace {

using namespace trv10_share_test;

// Each byte is i * 13 + 1 truncated to 8 bits, so its value depends on its index and a block
// copied to the wrong offset fails the final comparison. For example, index 0 gives 1, index 1
// gives 14, and index 20 gives 261, which becomes 5.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

// Builds delivery records as the master projector (kMasterId) sends them and hands them to the
// manager's handlers. item receives the completed data from HandOn and owns its buffer until
// TearDown.
class DeliveryBench : public ShareBench {
protected:
    // Sends block number (counted from 1) of all, cut into blocks of length bytes. word[1] carries
    // the whole size and word[2] the block count. With 9321 bytes and length 1000, block 10 starts
    // at 9000 and carries the last 321 bytes.
    int Block(uint32_t sequence, const std::vector<uint8_t>& all, uint32_t blocks, uint32_t length, uint32_t number,
              bool udp, uint8_t permission = 0x05)
    {
        vask_records::e_command_delivery_data record;
        record.word[0] = sequence;
        record.word[1] = static_cast<uint32_t>(all.size());
        record.word[2] = blocks;
        record.word[3] = number;
        record.byte1 = permission;
        // number must be at least 1 and its block must start inside all. The min below only
        // shortens the final block.
        const size_t offset = static_cast<size_t>(number - 1) * length;
        VASK_OCTET_STRING octets;
        octets.data = all.data() + offset;
        // The length is the block size, except for the final block, which carries only what is
        // left of all.
        octets.length = static_cast<uint32_t>(std::min<size_t>(length, all.size() - offset));
        return manager->AnalysisDeliveryData(Projector(kMasterId), &record, &octets, udp);
    }
    // The tests use operation 1 as a start and 2 as an end. Operations 3 and 4 carry a category
    // and a cause and end the transfer with an error notice.
    int Announce(uint32_t sequence, uint32_t total, uint32_t blocks, uint8_t operation, uint32_t category = 0,
                 uint32_t cause = 0)
    {
        vask_records::e_command_notify_delivery record;
        record.word1 = sequence;
        record.word2 = total;
        record.word3 = blocks;
        record.byte = operation;
        record.word4 = category;
        record.word5 = cause;
        return manager->AnalysisNotifyDeliveryData(Projector(kMasterId), &record);
    }
    // Covers both the 27-byte status records and the 59-byte record that hands on completed data.
    // Both use the same notice code.
    std::vector<trv10_test::Notice> Deliveries() { return notices.Of(e_NotifyDeliveryInformation); }
    // The 27-byte record's status and error words.
    static std::vector<uint32_t> Words(const trv10_test::Notice& notice)
    {
        // This uses EXPECT, not ASSERT, because ASSERT cannot return from a function that yields a
        // value. On a size mismatch the failure is recorded and the five words are still read from
        // offsets 4 to 20.
        EXPECT_EQ(notice.size, 27);
        return {Word(notice.bytes, 4), Word(notice.bytes, 8), Word(notice.bytes, 12), Word(notice.bytes, 16),
                Word(notice.bytes, 20)};
    }
    // Lets the share-information step hand on the completed data.
    int HandOn()
    {
        _e_ShareInformationNotifyPhase phase = e_ShareInformationNotifyPhaseDelivery;
        int index = -1;
        // The Delivery phase with index -1 asks for whatever finished transfer is waiting. A
        // result of 0 or more means a record was posted and item was filled. A negative result
        // means nothing was pending.
        const int result = manager->ShareInformationNotify(&phase, &index, &item);
        return result;
    }
    void TearDown() override
    {
        // Frees the buffer that ShareInformationNotify put into item before the base bench tears
        // the manager down.
        delete[] item.pData;
        ShareBench::TearDown();
    }
    _SHARE_INFORMATION_MGR_DATA item;
};

// Blocks 4 and 5 are held back. Block 6 arriving after 3 reveals the gap, so resend requests go
// out on UDP without waiting for a timeout.
TEST_F(DeliveryBench, UdpTransferWithLostBlocksIsAskedForAgainAndReachesTheEngine)
{
    Session({0x200}, 2);
    const std::vector<uint8_t> data = Pattern(9 * 1000 + 321);
    for (uint32_t number : {1u, 2u, 3u, 6u, 7u, 8u, 9u, 10u})
        EXPECT_EQ(Block(41, data, 10, 1000, number, true), 0);
    // Each request pairs the transfer's sequence number with a missing block number.
    EXPECT_EQ(Master().Resends(), (std::vector<std::pair<unsigned, unsigned>>{{41, 4}, {41, 5}}));
    EXPECT_EQ(clients[1]->Resends().size(), 0u) << "only the master's session asks";
    EXPECT_EQ(Block(41, data, 10, 1000, 4, true), 0);
    EXPECT_EQ(Block(41, data, 10, 1000, 5, true), 0);
    // Once the late blocks arrive, no new requests are made, so the count stays at the two already
    // sent.
    EXPECT_EQ(Master().Resends().size(), 2u) << "once per transfer";

    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Words(Deliveries()[0])[0], 1u) << "start notice";
    // Status 3 holds after all ten blocks arrive and before HandOn passes the data on.
    EXPECT_EQ(manager->GetDeliveryStatus(), 3);

    notices.Clear();
    EXPECT_GE(HandOn(), 0);
    const auto posted = Deliveries();
    ASSERT_EQ(posted.size(), 1u);
    const std::vector<unsigned char> bytes = posted[0].bytes;
    // The first 32 bytes are compared against a fixed head. Bytes 32 to 39 hold a pointer whose
    // value changes from run to run, so they are skipped. Permission 0x05 has bits 0 and 2 set, so
    // bytes 16 and 18 are 1. Bytes 24 and 25 are 0x69 and 0x24, which is 0x2469 = 9321, the data
    // length in little-endian order.
    ASSERT_EQ(posted[0].size, 59);
    // size 59, 0, 48, kind 8, permissions (given, 0, 1, 0), A, B, length, 0,
    // pointer, information type 2.
    const unsigned char expectedHead[] = {59, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 8, 0, 0, 0,
                                          1,  0, 1, 0, 0, 0, 0, 0, 0x69, 0x24, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 32),
              std::vector<unsigned char>(std::begin(expectedHead), std::end(expectedHead)));
    EXPECT_EQ(Word(bytes, 40), 2u);
    // Offsets 44 to 58 are the last 15 bytes of the 59-byte record, and all of them are zero.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 44, bytes.end()), std::vector<unsigned char>(15, 0));
    EXPECT_EQ(std::vector<uint8_t>(item.pData, item.pData + item.nLength), data);
    // A finished transfer is handed on once. Asking again finds nothing.
    EXPECT_LT(HandOn(), 0) << "nothing more pending";
}

// Transfer 1 is sent over TCP with gaps at 3, 4 and 6 to 9. Neither the gaps nor the timeout check
// after 600 ms produce any resend.
TEST_F(DeliveryBench, TcpBlocksNeverAskForResendsAndTheGapCheckAsksForTheTail)
{
    Session({0x200}, 2);
    const std::vector<uint8_t> data = Pattern(10 * 100);
    for (uint32_t number : {1u, 2u, 5u, 10u})
        EXPECT_EQ(Block(1, data, 10, 100, number, false), 0);
    Advance(600);
    manager->CheckTimeoutDelivery();
    EXPECT_TRUE(Master().Resends().empty());

    // UDP blocks 1 to 3 arrive in order, so there is no gap to report. Only the timeout check can
    // ask for the blocks still missing after them.
    for (uint32_t number : {1u, 2u, 3u})
        EXPECT_EQ(Block(2, data, 10, 100, number, true), 0);
    Advance(500);
    manager->CheckTimeoutDelivery();
    EXPECT_TRUE(Master().Resends().empty()) << "500 ms are not past yet";
    Advance(1);
    manager->CheckTimeoutDelivery();
    std::vector<std::pair<unsigned, unsigned>> tail;
    // Once more than 500 ms have passed, every block from 4 to 10 is requested in one go.
    for (unsigned number = 4; number <= 10; ++number)
        tail.emplace_back(2, number);
    EXPECT_EQ(Master().Resends(), tail);
}

TEST_F(DeliveryBench, TransfersWithoutEndAnnouncementTimeOut)
{
    Session({0x200}, 2);
    const std::vector<uint8_t> data = Pattern(300);
    // The delivery ticks are the engine tick's low 32 bits: a transfer that
    // starts 30 s before they wrap (every 49.7 days) times out 60 s later too.
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    // The same timeout is checked twice: once from the current tick, and once 30 s before the low
    // 32 bits of the tick wrap, so that the 60 s wait runs across the wrap.
    for (const bool acrossTheWrap : {false, true}) {
        if (acrossTheWrap)
            Advance(kWrap - 30000 - CToolMac::GetTickCount() % kWrap);
        // Each pass uses its own sequence number, so the second pass starts a new transfer instead
        // of continuing the one that already timed out.
        const uint32_t sequence = acrossTheWrap ? 7 : 5;
        EXPECT_EQ(Block(sequence, data, 3, 100, 1, false), 0) << acrossTheWrap;
        notices.Clear();
        Advance(60000);
        // At exactly 60000 ms the transfer has not yet timed out. The error notice appears only 1
        // ms later.
        manager->CheckTimeoutDelivery();
        EXPECT_TRUE(Deliveries().empty()) << acrossTheWrap;
        Advance(1);
        manager->CheckTimeoutDelivery();
        ASSERT_EQ(Deliveries().size(), 1u) << acrossTheWrap;
        // The error record for a timeout. The first word is 3, which these tests also expect for
        // projector errors. Status returns to 0, so a new transfer can start.
        EXPECT_EQ(Words(Deliveries()[0]), (std::vector<uint32_t>{3, 0, 3, 95, 0})) << acrossTheWrap;
        EXPECT_EQ(manager->GetDeliveryStatus(), 0);
    }

    // Complete without an end announcement: reported ended.
    for (uint32_t number = 1; number <= 3; ++number)
        Block(6, data, 3, 100, number, false);
    notices.Clear();
    Advance(60001);
    manager->CheckTimeoutDelivery();
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Words(Deliveries()[0])[0], 2u);
}

TEST_F(DeliveryBench, ParticipantsCompletedTransferReportsNothing)
{
    // With this session set-up, a complete transfer posts no status notice even after 70000 ms.
    // HandOn still posts the data record.
    Session({0x200}, 3, 0x200);
    const std::vector<uint8_t> data = Pattern(300);
    for (uint32_t number = 1; number <= 3; ++number)
        EXPECT_EQ(Block(7, data, 3, 100, number, false), 0);
    Advance(70000);
    manager->CheckTimeoutDelivery();
    EXPECT_TRUE(Deliveries().empty());
    EXPECT_GE(HandOn(), 0);
    EXPECT_EQ(Deliveries().size(), 1u) << "the data itself still reaches the engine";
}

TEST_F(DeliveryBench, AnnouncementsAndProjectorErrors)
{
    Session({0x200}, 2);
    // A start announcement posts a notice with first word 1 before any block arrives.
    EXPECT_EQ(Announce(9, 200, 2, 1), 0);
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Words(Deliveries()[0])[0], 1u);
    const std::vector<uint8_t> data = Pattern(200);
    Block(9, data, 2, 100, 1, true);
    Block(9, data, 2, 100, 2, true);
    // Blocks 1 and 2 arrive in order over UDP, so no resend is needed.
    EXPECT_TRUE(Master().Resends().empty());
    notices.Clear();
    EXPECT_EQ(Announce(9, 200, 2, 2), 0);
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Words(Deliveries()[0])[0], 2u);
    notices.Clear();
    // A repeated end for the same sequence number posts nothing.
    EXPECT_EQ(Announce(9, 200, 2, 2), 0) << "the same end again";
    EXPECT_TRUE(Deliveries().empty());

    struct Case {
        uint8_t operation;
        uint32_t category;
        uint32_t cause;
        std::vector<uint32_t> words;
    };
    // Each case maps an operation, category and cause to the five words of the error record. Word
    // 0 is always 3. Word 1 is 0 for operation 3 and 1 for operation 4. Words 3 and 4 repeat the
    // category and cause. Word 2 depends on the combination: for example, category 6 with cause 5
    // gives 4, and category 2 with cause 1 gives 7.
    const Case cases[] = {
        {3, 6, 1, {3, 0, 0, 6, 1}}, {3, 6, 5, {3, 0, 4, 6, 5}}, {4, 6, 3, {3, 1, 2, 6, 3}},
        {4, 6, 6, {3, 1, 7, 6, 6}}, {3, 2, 1, {3, 0, 7, 2, 1}},
    };
    uint32_t sequence = 20;
    for (const Case& item : cases) {
        // Each case first starts its own transfer with sequence numbers 21 to 25, so the error
        // always ends a running delivery.
        Announce(++sequence, 100, 1, 1);
        notices.Clear();
        EXPECT_EQ(Announce(sequence, 100, 1, item.operation, item.category, item.cause), 0);
        ASSERT_EQ(Deliveries().size(), 1u);
        EXPECT_EQ(Words(Deliveries()[0]), item.words);
        EXPECT_EQ(manager->GetDeliveryStatus(), 0);
    }
}

TEST_F(DeliveryBench, ProjectorControlMessagesGiveShareInformationNotices)
{
    Session({0x200}, 2);
    struct Case {
        uint32_t control;
        int result;
        uint32_t kind;
    };
    // Controls 2, 3 and 4 give notices of kind 1, 2 and 3. Controls 1 and 5 are refused with -5
    // and post nothing.
    for (const Case& item : {Case{2, 0, 1}, Case{3, 0, 2}, Case{4, 0, 3}, Case{1, -5, 0}, Case{5, -5, 0}}) {
        notices.Clear();
        vask_records::e_command_control_delivery record;
        record.sequenceNumber = item.control;
        record.byte1 = 0x0F;
        record.half2 = 0x1234;
        record.half3 = 0x5678;
        EXPECT_EQ(manager->AnalysisControlDelivery(Projector(kMasterId), &record), item.result);
        if (item.result != 0) {
            EXPECT_TRUE(Deliveries().empty());
            continue;
        }
        ASSERT_EQ(Deliveries().size(), 1u);
        const std::vector<unsigned char> bytes = Deliveries()[0].bytes;
        EXPECT_EQ(Word(bytes, 12), item.kind);
        // byte1 0x0F sets four permission bits, and each one becomes a byte of value 1 at offsets
        // 16 to 19.
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 16, bytes.begin() + 20),
                  (std::vector<unsigned char>{1, 1, 1, 1}));
        // Only kind 1 carries the two half-words, read as one little-endian word with half2 low
        // and half3 high: 0x1234 and 0x5678 give 0x56781234.
        EXPECT_EQ(Word(bytes, 20), item.kind == 1 ? 0x56781234u : 0u);
    }
    vask_records::e_command_control_delivery record;
    record.sequenceNumber = 2;
    // The same control from projector 1 instead of the master is refused with -2.
    EXPECT_EQ(manager->AnalysisControlDelivery(Projector(1), &record), -2) << "mirror";
}

TEST_F(DeliveryBench, ModeratorControlRequestsAndTheirQueue)
{
    _TRVENGINE_CONTROL_DELIVERY request{};
    Session({0x200}, 2);
    // The session made with second argument 2 refuses the request with -433. The one made with 4
    // refuses it with -460 until the support flag is turned back on.
    EXPECT_EQ(manager->SetSendRequestDeliveryInformation(&request), -433);
    Session({0x200}, 4);
    manager->SetSupportRWDImageDeliveryFlg(false);
    EXPECT_EQ(manager->SetSendRequestDeliveryInformation(&request), -460);
    manager->SetSupportRWDImageDeliveryFlg(true);

    struct Case {
        uint32_t kind;
        SentControl sent;
        int statusAfter;
        bool encryptionAfter;
    };
    // Each case gives a request kind, the control record sent on the master's session, and the
    // status and encryption flag expected afterwards. The cases run in order on one manager. Only
    // the status, the master's record and the notices are reset between them, so the encryption
    // flag can carry over from the case before.
    const Case cases[] = {
        {1, {2, 0x0B, 0, 0x1111, 0x2222, 0}, 0, true}, {2, {3, 0x0B, 0, 0, 0, 0}, 0, true},
        {3, {4, 0, 0, 0, 0, 0}, 0, true},              {4, {5, 0, 2, 0, 0, 0}, 0, true},
        {5, {5, 0, 1, 0, 0, 0}, 0, true},              {7, {0, 0, 0, 0, 0, 0}, 0, false},
        {0, {1, 0x0B, 0, 0, 0, 0}, 2, false},          {6, {0, 0, 0, 0, 0, 1}, 0, true},
    };
    for (const Case& item : cases) {
        manager->SetDeliveryStatusForTesting(0);
        Master().Clear();
        notices.Clear();
        request.nControlKind = item.kind;
        request.bPermissionGiven = true;
        request.bPermission1 = true;
        request.bPermission3 = true;
        request.usValueA = 0x1111;
        request.usValueB = 0x2222;
        ASSERT_EQ(manager->SetSendRequestDeliveryInformation(&request), 0);
        // A second request is refused with -801 while the first is still queued. NextU2UCmd is
        // what sends the queued request.
        EXPECT_EQ(manager->SetSendRequestDeliveryInformation(&request), -801) << "while one runs";
        EXPECT_EQ(manager->NextU2UCmd(), 0);
        ASSERT_EQ(Master().Controls().size(), 1u) << item.kind;
        EXPECT_EQ(Master().Controls()[0], item.sent) << item.kind;
        EXPECT_EQ(manager->GetDeliveryStatus(), item.statusAfter) << item.kind;
        EXPECT_EQ(manager->GetUseRWDShareInformationEncryption(), item.encryptionAfter) << item.kind;
        // Kind 0 leaves status 2 and posts no notice. Every other kind ends its request with a
        // notice whose first word is 2.
        EXPECT_EQ(Deliveries().size(), item.kind == 0 ? 0u : 1u);
        if (item.kind != 0) {
            EXPECT_EQ(Words(Deliveries()[0])[0], 2u);
        }
    }
    // A queued request when a delivery started meanwhile.
    manager->SetDeliveryStatusForTesting(0);
    Master().Clear();
    notices.Clear();
    request.nControlKind = 3;
    // The request is queued first. The start announcement then begins a delivery before NextU2UCmd
    // runs.
    ASSERT_EQ(manager->SetSendRequestDeliveryInformation(&request), 0);
    Announce(77, 100, 1, 1);
    notices.Clear();
    // The queued control is dropped instead of being sent. It is reported with error words {3, 0,
    // 5, 95, 15}, and the queue is left empty.
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    EXPECT_TRUE(Master().Controls().empty());
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Words(Deliveries()[0]), (std::vector<uint32_t>{3, 0, 5, 95, 15}));
    EXPECT_EQ(manager->GetQueuedDeliveryControlCount(), 0u);

    request.nControlKind = 8;
    // Kind 8 is outside the kinds accepted above and gives -5. A null request gives -2.
    EXPECT_EQ(manager->ControlDelivery(&request), -5);
    EXPECT_EQ(manager->ControlDelivery(nullptr), -2);
}

// A reconnect ends the delivery it breaks with an error notice; a control
// still queued for that delivery goes with it, so the first request after the
// reconnect is the one sent.
TEST_F(DeliveryBench, AReconnectDropsTheQueuedControlOfTheDeliveryItEnds)
{
    Session({0x200}, 4);
    _TRVENGINE_CONTROL_DELIVERY stale{};
    stale.nControlKind = 3;
    ASSERT_EQ(manager->SetSendRequestDeliveryInformation(&stale), 0);
    // The manager is put into a live session first, so the two status reports below move it from
    // Session into reconnecting.
    manager->SetConnectStatusForTesting(ManagerStatus::Session);
    manager->ReportSessionStatus(ManagerStatus::ReconnectBegin);
    manager->ReportSessionStatus(ManagerStatus::Reconnecting);
    ASSERT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Reconnecting);
    ASSERT_EQ(Deliveries().size(), 1u) << "the delivery's error notice";
    EXPECT_EQ(manager->GetDeliveryStatus(), 0);
    // The reconnect ends the delivery and removes the queued kind-3 request together with it.
    EXPECT_EQ(manager->GetQueuedDeliveryControlCount(), 0u);

    _TRVENGINE_CONTROL_DELIVERY next{};
    next.nControlKind = 2;
    // Kind 2 is queued after the reconnect. It is sent as control 3, which the check below tells
    // apart from the dropped kind 3.
    ASSERT_EQ(manager->SetSendRequestDeliveryInformation(&next), 0);
    Master().Clear();
    notices.Clear();
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().Controls().size(), 1u);
    EXPECT_EQ(Master().Controls()[0].control, 3u) << "control 3 is kind 2: the request made after the reconnect";
    EXPECT_EQ(manager->GetQueuedDeliveryControlCount(), 0u);
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Words(Deliveries()[0])[0], 2u) << "the request's end, no error about another command";
}

TEST_F(DeliveryBench, EncryptedBlocksAreDecryptedAndUndecryptableOnesDropped)
{
    Session({0x200}, 2);
    unsigned char key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The blocks are encrypted and decrypted with the same projector's key, so every block below
    // must go through this object.
    Projector(kMasterId)->SetEncryptInfo(1, key, false);
    ASSERT_TRUE(Projector(kMasterId)->IsEncryptInfo());
    const std::vector<uint8_t> data = Pattern(150);
    // Cuts the plain bytes of one 100-byte block from the pattern and encrypts them into a
    // 256-byte buffer. EncryptData reports the bytes written through size, and the buffer is
    // trimmed to that size.
    auto encrypted = [&](uint32_t number, uint32_t length) {
        std::vector<unsigned char> plain(data.begin() + (number - 1) * 100, data.begin() + (number - 1) * 100 + length);
        std::vector<unsigned char> out(256);
        unsigned char* target = out.data();
        unsigned int size = 0;
        EXPECT_EQ(Projector(kMasterId)->EncryptData(plain.data(), length, &target, 256, &size), 0);
        out.resize(size);
        return out;
    };
    auto send = [&](uint32_t number, const std::vector<unsigned char>& bytes, uint8_t flag) {
        vask_records::e_command_delivery_data record;
        record.word[0] = 12;
        record.word[1] = 150;
        record.word[2] = 2;
        record.word[3] = number;
        // byte2 set to 1 marks the payload as encrypted, so the manager decrypts it before storing
        // the block.
        record.byte2 = flag;
        VASK_OCTET_STRING octets;
        octets.data = bytes.data();
        octets.length = static_cast<uint32_t>(bytes.size());
        return manager->AnalysisDeliveryData(Projector(kMasterId), &record, &octets, true);
    };
    EXPECT_EQ(send(1, std::vector<unsigned char>(37, 0xAB), 1), -2) << "not whole blocks: dropped";
    EXPECT_EQ(send(1, encrypted(1, 100), 1), 0);
    // The second block carries only the 50 bytes left of the 150. After decryption, both blocks
    // together must rebuild the pattern exactly.
    EXPECT_EQ(send(2, encrypted(2, 50), 1), 0);
    EXPECT_GE(HandOn(), 0);
    EXPECT_EQ(std::vector<uint8_t>(item.pData, item.pData + item.nLength), data);
}

TEST_F(DeliveryBench, RefusedBlocksLeaveTheNextTransferIntact)
{
    Session({0x200}, 2);
    const std::vector<uint8_t> data = Pattern(1000);
    vask_records::e_command_delivery_data record;
    VASK_OCTET_STRING octets;
    octets.data = data.data();
    octets.length = 10;
    struct Case {
        uint32_t total, blocks, number;
        int result;
    };
    // Each case is refused with -5: a total of 0, a block count of 0, 11 blocks for 10 bytes, a
    // total one byte over 64 MiB (67108865), block number 0, and a block number past the count.
    for (const Case& item : {Case{0, 1, 1, -5}, Case{100, 0, 1, -5}, Case{10, 11, 1, -5},
                             Case{(64u << 20) + 1, 2, 1, -5}, Case{100, 10, 0, -5}, Case{100, 10, 0xFFFFFFFFu, -5}}) {
        record.word[0] = 3;
        record.word[1] = item.total;
        record.word[2] = item.blocks;
        record.word[3] = item.number;
        EXPECT_EQ(manager->AnalysisDeliveryData(Projector(kMasterId), &record, &octets, true), item.result);
    }
    // The same record from projector 1 instead of the master is refused with -2, and missing
    // payload octets give -5. None of the refusals posts a notice.
    EXPECT_EQ(manager->AnalysisDeliveryData(Projector(1), &record, &octets, true), -2) << "mirror";
    EXPECT_EQ(manager->AnalysisDeliveryData(Projector(kMasterId), &record, nullptr, true), -5);
    EXPECT_TRUE(Deliveries().empty());
    // Transfer 4 must then complete normally. This shows that the refused records left no state
    // behind that would disturb the next transfer.
    for (uint32_t number = 1; number <= 10; ++number)
        EXPECT_EQ(Block(4, data, 10, 100, number, true), 0);
    EXPECT_GE(HandOn(), 0);
    EXPECT_EQ(std::vector<uint8_t>(item.pData, item.pData + item.nLength), data);
}

} // namespace
