// The socket wrapper, the socket facade and the dongle channel adapters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include "CIPAddress.h"
#include "CWQSSocketMac.h"
#include "CWQSSocketWrapping.h"
#include "MockMartenDongle.h"
#include "PrivateNetwork.h"

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

// Builds an IPv4 address. Port 0 lets bind pick a free port, which getsockname then reads back.
// Distinct 127.x addresses keep the tests apart on the loopback interface.
sockaddr_in Loopback(const char* address, unsigned short port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, address, &in.sin_addr);
    return in;
}

// ---------------------------------------------------------------- CWQSSocketMac

TEST(CWQSSocketMac, KeepsErrnoOfTheLastFailedCallAndClearsItOnSuccess)
{
    CWQSSocketMac socket;
    EXPECT_EQ(socket.GetLastError(), 0);
    // Closing descriptor -1 fails with EBADF. The next successful call sets the stored error back
    // to 0.
    EXPECT_EQ(socket.closesocket(-1), -1);
    EXPECT_EQ(socket.GetLastError(), EBADF);

    const int fd = socket.socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(socket.GetLastError(), 0);
    EXPECT_EQ(socket.closesocket(fd), 0);
}

TEST(CWQSSocketMac, SendToAClosedStreamGivesEpipeInsteadOfASignal)
{
    // With SIGPIPE at its default the process would die here.
    signal(SIGPIPE, SIG_DFL);
    // A connected pair whose other end is closed, so the send below has no reader.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    CWQSSocketMac socket;
    const int on = 1;
    // The wrapper accepts SO_NOSIGPIPE. A send on the broken stream then returns -1 with EPIPE,
    // and the process is not killed.
    EXPECT_EQ(socket.setsockopt(pair[0], SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof(on)), 0);
    EXPECT_EQ(socket.send(pair[0], "x", 1, 0), -1);
    EXPECT_EQ(socket.GetLastError(), EPIPE);
    socket.closesocket(pair[0]);
}

TEST(CWQSSocketMac, NoSigPipeOptionChecksDescriptorAndValue)
{
    CWQSSocketMac socket;
    const int on = 1;
    // The option checks the descriptor first, giving EBADF, and then its value, where a null value
    // gives EINVAL.
    EXPECT_EQ(socket.setsockopt(-1, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof(on)), -1);
    EXPECT_EQ(socket.GetLastError(), EBADF);
    const int fd = socket.socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(socket.setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, nullptr, 0), -1);
    EXPECT_EQ(socket.GetLastError(), EINVAL);
    socket.closesocket(fd);
}

TEST(CWQSSocketMac, UnsentByteCountComesFromTheOutputQueue)
{
    CWQSSocketMac socket;
    const int fd = socket.socket(AF_INET, SOCK_STREAM, 0);
    int unsent = -1;
    unsigned int length = sizeof(unsent);
    // SO_NWRITE reports bytes not yet sent. A new, unconnected stream has none.
    EXPECT_EQ(socket.getsockopt(fd, SOL_SOCKET, SO_NWRITE, reinterpret_cast<char*>(&unsent), &length), 0);
    EXPECT_EQ(unsent, 0);
    socket.closesocket(fd);
}

TEST(CWQSSocketMac, DatagramRoundTripOnLoopbackReportsTheSender)
{
    CWQSSocketMac socket;
    const int receiver = socket.socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = socket.socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in receiverAddress = Loopback("127.0.0.61", 0);
    // The receiver binds to port 0 and its real port is read back into receiverAddress, so sendto
    // can target it.
    ASSERT_EQ(socket.bind(receiver, reinterpret_cast<sockaddr*>(&receiverAddress), sizeof(receiverAddress)), 0);
    socklen_t length = sizeof(receiverAddress);
    getsockname(receiver, reinterpret_cast<sockaddr*>(&receiverAddress), &length);
    sockaddr_in senderAddress = Loopback("127.0.0.62", 0);
    // The sender is bound to its own address so that the source reported by recvfrom can be
    // compared with it.
    ASSERT_EQ(socket.bind(sender, reinterpret_cast<sockaddr*>(&senderAddress), sizeof(senderAddress)), 0);

    EXPECT_EQ(socket.sendto(sender, "hello", 5, 0, reinterpret_cast<sockaddr*>(&receiverAddress),
                            sizeof(receiverAddress)),
              5);
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(receiver, &readSet);
    // The time-out is const. The check below shows the wrapper's select leaves it unchanged.
    const timeval wait{5, 0};
    ASSERT_EQ(socket.select(receiver + 1, &readSet, nullptr, nullptr, &wait), 1);
    EXPECT_EQ(wait.tv_sec, 5);   // the caller's time-out is not written
    char buffer[16] = {};
    sockaddr_storage from{};
    int fromLength = sizeof(from);
    EXPECT_EQ(socket.recvfrom(receiver, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 5);
    EXPECT_STREQ(buffer, "hello");
    CIPAddress expected("127.0.0.62", 0);
    EXPECT_TRUE(expected.Equals(&from));
    socket.closesocket(receiver);
    socket.closesocket(sender);
}

// Source-specific multicast runs in a namespace of its own: the passive bind
// takes the wildcard address, which must not face a real network.
TEST(CWQSSocketMac, SourceSpecificMembershipJoinsAndLeaves)
{
    LUMORA_EXPECT_IN_PRIVATE_NETWORK("", [] {
        // The kernel lists source filters: group 232.1.2.3, source 127.0.0.2, on lo.
        auto listed = [] {
            // Reads the kernel's source-filter table each time it is called, so the membership can
            // be checked after joining and again after leaving.
            std::ifstream filters("/proc/net/mcfilter");
            std::string line;
            while (std::getline(filters, line)) {
                if (line.find("lo") != std::string::npos && line.find("0xe8010203") != std::string::npos &&
                    line.find("0x7f000002") != std::string::npos)
                    return true;
            }
            return false;
        };
        CWQSSocketMac socket;
        const int fd = socket.socket(AF_INET, SOCK_DGRAM, 0);
        CIPAddress group("232.1.2.3", 0);
        CIPAddress source("127.0.0.2", 0);
        CIPAddress interfaceAddress("127.0.0.1", 0);
        // Joining also binds the socket to port 45001, which getsockname checks below.
        const bool joined = socket.SetMulticast(fd, true, group, source, interfaceAddress, 45001);
        const bool listedAfterJoin = listed();
        sockaddr_in bound{};
        socklen_t length = sizeof(bound);
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        const bool left = socket.SetMulticast(fd, false, group, source, interfaceAddress, 45001);
        const bool listedAfterLeave = listed();
        // Leaving twice: the membership is gone, the system refuses.
        const bool leftAgain = socket.SetMulticast(fd, false, group, source, interfaceAddress, 45001);
        // The error is read before closesocket, which would replace it.
        const int error = socket.GetLastError();
        socket.closesocket(fd);
        // Every condition is evaluated before anything is reported, so a failure names all the
        // conditions that failed, not only the first.
        return lumora::test::FailedConditions({{"joined", joined},
                                               {"listed after joining", listedAfterJoin},
                                               {"bound to port 45001", ntohs(bound.sin_port) == 45001},
                                               {"left", left},
                                               {"gone from the list after leaving", !listedAfterLeave},
                                               {"leaving twice refused", !leftAgain},
                                               {"refusal has an error", error != 0}});
    });
}

// The namespace helper itself: only a namespace that cannot be made skips; a
// set-up command that fails is a failure that shows the command's output, and
// a failing check names its conditions.
TEST(PrivateNetwork, SetUpFailuresAndFailedConditionsAreReported)
{
    using lumora::test::NamespaceResult;
    // Only a namespace that cannot be created skips the test. Every other outcome is checked.
    const auto passed = lumora::test::RunInPrivateNetworkReporting("", [] { return std::string(); });
    if (passed.result == NamespaceResult::Unavailable)
        GTEST_SKIP() << "no private network namespace here: " << passed.detail;
    EXPECT_EQ(passed.result, NamespaceResult::Passed) << passed.detail;

    // A failing set-up command is a failure, and its detail holds both the command and ip's
    // output. "rror" matches either "Error" or "error".
    const auto wrongArgument =
        lumora::test::RunInPrivateNetworkReporting("ip route add no-such-argument", [] { return std::string(); });
    EXPECT_EQ(wrongArgument.result, NamespaceResult::Failed);
    EXPECT_NE(wrongArgument.detail.find("ip route add no-such-argument"), std::string::npos) << wrongArgument.detail;
    EXPECT_NE(wrongArgument.detail.find("rror"), std::string::npos) << "the output of ip: " << wrongArgument.detail;

    const auto missingTool = lumora::test::RunInPrivateNetworkReporting(
        "lumora-no-such-tool link show", [] { return std::string(); });
    EXPECT_EQ(missingTool.result, NamespaceResult::Failed);
    EXPECT_NE(missingTool.detail.find("not found"), std::string::npos) << missingTool.detail;

    // The detail is "failed: " followed by the names of the false conditions, joined by ", " in
    // their order.
    const auto failedCheck = lumora::test::RunInPrivateNetworkReporting("", [] {
        return lumora::test::FailedConditions({{"first holds", true}, {"second holds", false}, {"third holds", false}});
    });
    EXPECT_EQ(failedCheck.result, NamespaceResult::Failed);
    EXPECT_EQ(failedCheck.detail, "failed: second holds, third holds");

    // The bool form reports a check that returns false as Failed.
    EXPECT_EQ(lumora::test::RunInPrivateNetwork("", [] { return false; }), NamespaceResult::Failed);
}

TEST(CWQSSocket, BaseMulticastIsRefused)
{
    // Minimal keeps CWQSSocketMac's behaviour. The qualified call skips its SetMulticast and
    // reaches the base version, which refuses.
    struct Minimal : CWQSSocketMac {};
    CWQSSocket* base = nullptr;
    Minimal derived;
    base = &derived;
    CIPAddress any;
    EXPECT_FALSE(base->CWQSSocket::SetMulticast(0, true, any, any, any, 0));
}

// ---------------------------------------------------------------- facade

struct CreateCase {
    int connectType;
    int protocol;
    bool made;
    const char* kind;
};

// The casts are tried in a fixed order. An instance of none of the four types gives "other", and a
// null instance gives "none".
const char* KindOf(CWQSSocketWrapping* instance)
{
    if (!instance)
        return "none";
    if (dynamic_cast<CWQSSocketNormal*>(instance))
        return "normal";
    if (dynamic_cast<CWQSSocketDongleVask*>(instance))
        return "vask";
    if (dynamic_cast<CWQSSocketDonglePconImage*>(instance))
        return "image";
    if (dynamic_cast<CWQSSocketDonglePconAudio*>(instance))
        return "audio";
    return "other";
}

TEST(CWQSSocketWrapping, CreateChoosesTheImplementationByConnectTypeAndChannel)
{
    NiceMock<MockMartenDongle> dongle;
    // Connect types 3 and 4 choose a dongle adapter by channel: 0 for vask, 1 for image, 2 for
    // audio. Any other channel gives no instance and Create returns false. Every other connect
    // type gives the normal socket, whatever the channel.
    const CreateCase cases[] = {
        {0, 0, true, "normal"}, {0, 2, true, "normal"}, {5, 3, true, "normal"}, {1, 1, true, "normal"},
        {3, 0, true, "vask"},   {3, 1, true, "image"},  {3, 2, true, "audio"},  {3, 3, false, "none"},
        {4, 0, true, "vask"},   {4, 1, true, "image"},  {4, 2, true, "audio"},  {4, -1, false, "none"},
    };
    for (const CreateCase& c : cases) {
        CWQSSocketWrapping facade;
        // Type 0 gets no dongle, which the normal socket does not need.
        EXPECT_EQ(facade.Create(c.connectType, static_cast<WQS_PROTOCOL>(c.protocol), c.connectType == 0 ? nullptr : &dongle),
                  c.made)
            << c.connectType << "/" << c.protocol;
        EXPECT_STREQ(KindOf(facade.GetInstance()), c.kind) << c.connectType << "/" << c.protocol;
    }
}

TEST(CWQSSocketWrapping, SecondCreateKeepsTheFirstImplementation)
{
    NiceMock<MockMartenDongle> dongle;
    CWQSSocketWrapping facade;
    ASSERT_TRUE(facade.Create(0, WQS_PROTOCOL_VASK, nullptr));
    CWQSSocketWrapping* first = facade.GetInstance();
    // A second Create still reports success but keeps the first instance.
    EXPECT_TRUE(facade.Create(3, WQS_PROTOCOL_PCON_AUDIO, &dongle));
    EXPECT_EQ(facade.GetInstance(), first);
    facade.Destroy();
    EXPECT_EQ(facade.GetInstance(), nullptr);
    // A second Destroy on an empty facade is allowed.
    facade.Destroy();
}

TEST(CWQSSocketWrapping, FacadeWithoutImplementationAnswersWithItsOwnResults)
{
    CWQSSocketWrapping facade;
    fd_set set;
    // With no implementation each call returns a fixed value. closesocket reports 0, and every
    // other call reports -1.
    EXPECT_EQ(facade.socket(AF_INET, SOCK_STREAM, 0), -1);
    EXPECT_EQ(facade.closesocket(3), 0);
    EXPECT_EQ(facade.connect(3, nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(facade.send(3, "x", 1, 0), -1);
    EXPECT_EQ(facade.GetLastError(), -1);
    EXPECT_EQ(facade.FD_ISSET(3, &set), -1);
    EXPECT_EQ(facade.fcntl(3, F_GETFL, 0), -1);
}

TEST(CWQSSocketNormal, DescriptorSetHelpersRefuseDescriptorsBeyondTheSet)
{
    CWQSSocketWrapping facade;
    ASSERT_TRUE(facade.Create(0, WQS_PROTOCOL_VASK, nullptr));
    CWQSSocketWrapping* socket = facade.GetInstance();
    fd_set set;
    // Filling the set with 0xAB makes any byte that FD_ZERO leaves uncleared show up in the
    // comparison.
    std::memset(&set, 0xAB, sizeof(set));
    socket->FD_ZERO(&set);
    const fd_set empty{};
    EXPECT_EQ(std::memcmp(&set, &empty, sizeof(set)), 0);
    socket->FD_SET(5, &set);
    // FD_SETSIZE and -1 lie outside the set. Setting them writes nothing, and asking for them, or
    // for FD_SETSIZE + 100, gives 0.
    socket->FD_SET(FD_SETSIZE, &set);
    socket->FD_SET(-1, &set);
    EXPECT_NE(socket->FD_ISSET(5, &set), 0);
    EXPECT_EQ(socket->FD_ISSET(6, &set), 0);
    EXPECT_EQ(socket->FD_ISSET(FD_SETSIZE, &set), 0);
    EXPECT_EQ(socket->FD_ISSET(FD_SETSIZE + 100, &set), 0);
}

TEST(CWQSSocketNormal, NonBlockingConnectSequenceOnLoopback)
{
    CWQSSocketMac listenerSocket;
    const int listener = listenerSocket.socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback("127.0.0.63", 0);
    ASSERT_EQ(listenerSocket.bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listenerSocket.listen(listener, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    CWQSSocketWrapping facade;
    ASSERT_TRUE(facade.Create(0, WQS_PROTOCOL_VASK, nullptr));
    CWQSSocketWrapping* socket = facade.GetInstance();
    const int fd = socket->socket(AF_INET, SOCK_STREAM, 0);
    const int flags = socket->fcntl(fd, F_GETFL, 0);
    ASSERT_NE(flags, -1);
    // The wrapper's fcntl changes the real descriptor's flags, so connect returns at once.
    EXPECT_EQ(socket->fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
    const int connected = socket->connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address), nullptr, nullptr, 0);
    // A non-blocking connect either finishes at once or reports EINPROGRESS.
    EXPECT_TRUE(connected == 0 || socket->GetLastError() == EINPROGRESS);
    fd_set writeSet;
    socket->FD_ZERO(&writeSet);
    socket->FD_SET(fd, &writeSet);
    const timeval wait{5, 0};
    // Writability tells the caller the connection has finished.
    EXPECT_EQ(socket->select(fd + 1, nullptr, &writeSet, nullptr, &wait), 1);
    EXPECT_NE(socket->FD_ISSET(fd, &writeSet), 0);
    int peerLength = sizeof(sockaddr_in);
    sockaddr_in peer{};
    const int accepted = listenerSocket.accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    EXPECT_GE(accepted, 0);
    EXPECT_EQ(socket->send(fd, "abc", 3, 0), 3);
    // The original flags are restored before closing.
    socket->fcntl(fd, F_SETFL, flags);
    EXPECT_EQ(socket->closesocket(fd), 0);
    close(accepted);
    close(listener);
}

// ---------------------------------------------------------------- dongle adapters

std::unique_ptr<CWQSSocketWrapping> MakeAdapter(int protocol, CMartenDongle* dongle)
{
    // Channel 0 gives vask and 1 gives image. Any other value gives audio.
    switch (protocol) {
    case 0:
        return std::make_unique<CWQSSocketDongleVask>(dongle);
    case 1:
        return std::make_unique<CWQSSocketDonglePconImage>(dongle);
    default:
        return std::make_unique<CWQSSocketDonglePconAudio>(dongle);
    }
}

TEST(DongleAdapters, CallsWithoutMeaningOnAChannelGiveFixedResults)
{
    StrictMock<MockMartenDongle> dongle;   // none of these may reach the link
    for (int protocol = 0; protocol < 3; ++protocol) {
        auto adapter = MakeAdapter(protocol, &dongle);
        char buffer[8];
        unsigned int length = sizeof(buffer);
        unsigned long argument = 0;
        int addressLength = 0;
        CIPAddress any;
        // socket hands out descriptor 1. recvfrom and sendto report the full requested length, and
        // SetMulticast reports success. None of these calls reaches the dongle.
        EXPECT_EQ(adapter->socket(AF_INET, SOCK_STREAM, 0), 1) << protocol;
        EXPECT_EQ(adapter->accept(7, nullptr, &addressLength), 1);
        EXPECT_EQ(adapter->shutdown(7, SHUT_RDWR), 0);
        EXPECT_EQ(adapter->ioctlsocket(7, 0, &argument), 0);
        EXPECT_EQ(adapter->setsockopt(7, SOL_SOCKET, SO_REUSEADDR, buffer, 4), 0);
        EXPECT_EQ(adapter->getsockopt(7, SOL_SOCKET, SO_REUSEADDR, buffer, &length), 0);
        EXPECT_EQ(adapter->bind(7, nullptr, 0), 0);
        EXPECT_EQ(adapter->listen(7, 1), 0);
        EXPECT_EQ(adapter->recvfrom(7, buffer, 8, 0, nullptr, nullptr), 8);
        EXPECT_EQ(adapter->sendto(7, buffer, 6, 0, nullptr, 0), 6);
        EXPECT_TRUE(adapter->SetMulticast(7, true, any, any, any, 1));
        // Called only to show that it touches no dongle method.
        adapter->ConnectNonBlockMode();
    }
}

TEST(DongleAdapters, VaskChannelMapsTheLinkResults)
{
    StrictMock<MockMartenDongle> dongle;
    CWQSSocketDongleVask vask(&dongle);
    char buffer[100];

    // ConnectVask results map as follows: 0 gives 0, while -3 and 1 both give -1.
    EXPECT_CALL(dongle, ConnectVask(true)).WillOnce(Return(0)).WillOnce(Return(-3)).WillOnce(Return(1));
    EXPECT_EQ(vask.connect(9, nullptr, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(vask.connect(9, nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(vask.connect(9, nullptr, 0, nullptr, nullptr, 0), -1);   // only 0 is success

    // DisconnectVask results of 0 and 2 both count as success. Only -3 gives -1.
    EXPECT_CALL(dongle, DisconnectVask()).WillOnce(Return(0)).WillOnce(Return(2)).WillOnce(Return(-3));
    EXPECT_EQ(vask.closesocket(9), 0);
    EXPECT_EQ(vask.closesocket(9), 0);
    EXPECT_EQ(vask.closesocket(9), -1);

    // recv passes 100 and 0 through and turns -2 into -1.
    EXPECT_CALL(dongle, RecvVaskCmd(buffer, 100)).WillOnce(Return(100)).WillOnce(Return(0)).WillOnce(Return(-2));
    EXPECT_EQ(vask.recv(9, buffer, 100, 0), 100);
    EXPECT_EQ(vask.recv(9, buffer, 100, 0), 0);
    EXPECT_EQ(vask.recv(9, buffer, 100, 0), -1);

    // send passes the count through and turns -3 into -1.
    EXPECT_CALL(dongle, SendVaskCmd(buffer, 30)).WillOnce(Return(30)).WillOnce(Return(-3));
    EXPECT_EQ(vask.send(9, buffer, 30, 0), 30);
    EXPECT_EQ(vask.send(9, buffer, 30, 0), -1);

    EXPECT_CALL(dongle, GetLastErrorVask()).WillOnce(Return(kWqsErrorTimedOut));
    EXPECT_EQ(vask.GetLastError(), ETIMEDOUT);   // compares like a network time-out

    // FD_ISSET gives 1 only when the channel is open (status 1) and a message is complete (ring
    // state 2). Ring state 1 gives 0. With status 0, no ring state is asked for, so the third call
    // has no SelectVaskRecv behind it.
    EXPECT_CALL(dongle, GetVaskConnectStatus()).WillOnce(Return(1)).WillOnce(Return(1)).WillOnce(Return(0));
    EXPECT_CALL(dongle, SelectVaskRecv()).WillOnce(Return(2)).WillOnce(Return(1));
    fd_set set;
    EXPECT_EQ(vask.FD_ISSET(9, &set), 1);
    EXPECT_EQ(vask.FD_ISSET(9, &set), 0);
    EXPECT_EQ(vask.FD_ISSET(9, &set), 0);
}

TEST(DongleAdapters, VaskWithoutDongleAnswersMinusOne)
{
    CWQSSocketDongleVask vask(nullptr);
    char buffer[4];
    fd_set set;
    const timeval wait{0, 0};
    // Even without a dongle, socket hands out descriptor 1. Every call that needs the link returns
    // -1.
    EXPECT_EQ(vask.socket(AF_INET, SOCK_STREAM, 0), 1);
    EXPECT_EQ(vask.connect(1, nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(vask.closesocket(1), -1);
    EXPECT_EQ(vask.recv(1, buffer, 4, 0), -1);
    EXPECT_EQ(vask.send(1, buffer, 4, 0), -1);
    EXPECT_EQ(vask.select(2, &set, nullptr, nullptr, &wait), -1);
    EXPECT_EQ(vask.GetLastError(), -1);
    EXPECT_EQ(vask.FD_ISSET(1, &set), -1);
}

TEST(DongleAdapters, PictureChannelOpensWithTheIdentifierAndSendsOnChannelZero)
{
    StrictMock<MockMartenDongle> dongle;
    CWQSSocketDonglePconImage image(&dongle);
    unsigned char identifier[36] = {0xD0};
    encrypt_info encryption{};
    char data[64] = {};
    // The image channel connects with the identifier only. The encryption block is not passed on.
    EXPECT_CALL(dongle, ConnectImagePcon(identifier, 36)).WillOnce(Return(0)).WillOnce(Return(-3));
    EXPECT_EQ(image.connect(1, nullptr, 0, &encryption, identifier, 36), 0);
    EXPECT_EQ(image.connect(1, nullptr, 0, &encryption, identifier, 36), -1);
    // Data goes out on channel 0, and a negative link result such as -507 gives -1.
    EXPECT_CALL(dongle, SendImagePcon(0, data, 64)).WillOnce(Return(64)).WillOnce(Return(-507));
    EXPECT_EQ(image.send(1, data, 64, 0), 64);
    EXPECT_EQ(image.send(1, data, 64, 0), -1);
    EXPECT_EQ(image.recv(1, data, 10, 0), 10);   // no receive side: nothing is read
    EXPECT_CALL(dongle, DisconnectImagePcon()).WillOnce(Return(0)).WillOnce(Return(-3));
    EXPECT_EQ(image.closesocket(1), 0);
    EXPECT_EQ(image.closesocket(1), -1);
    // The image channel's last error is passed through unchanged, 17 here, with no mapping.
    EXPECT_CALL(dongle, GetLastErrorImagePcon()).WillOnce(Return(17));
    EXPECT_EQ(image.GetLastError(), 17);
    fd_set set;
    EXPECT_EQ(image.FD_ISSET(1, &set), 1);
}

TEST(DongleAdapters, AudioChannelOpensWithTheEncryptionBlockAndCarriesNoData)
{
    StrictMock<MockMartenDongle> dongle;
    CWQSSocketDonglePconAudio audio(&dongle);
    unsigned char identifier[36] = {};
    encrypt_info encryption{};
    char data[32] = {};
    // Connecting the audio channel passes both the encryption block and the identifier. Results 0
    // and 1 both give 0, and -3 gives -1.
    EXPECT_CALL(dongle, ConnectAudioPcon(&encryption, identifier, 36)).WillOnce(Return(0)).WillOnce(Return(1)).WillOnce(Return(-3));
    EXPECT_EQ(audio.connect(1, nullptr, 0, &encryption, identifier, 36), 0);
    EXPECT_EQ(audio.connect(1, nullptr, 0, &encryption, identifier, 36), 0);
    EXPECT_EQ(audio.connect(1, nullptr, 0, &encryption, identifier, 36), -1);
    EXPECT_EQ(audio.send(1, data, 32, 0), 32);   // nothing reaches the link
    EXPECT_EQ(audio.recv(1, data, 32, 0), 32);
    const timeval wait{0, 0};
    fd_set set;
    // select and FD_ISSET report ready without asking the dongle.
    EXPECT_EQ(audio.select(2, &set, nullptr, nullptr, &wait), 1);
    EXPECT_EQ(audio.FD_ISSET(1, &set), 1);
    EXPECT_CALL(dongle, GetLastErrorImagePcon()).WillOnce(Return(5));
    EXPECT_EQ(audio.GetLastError(), 5);
    EXPECT_CALL(dongle, DisconnectAudioPcon()).WillOnce(Return(0));
    EXPECT_EQ(audio.closesocket(1), 0);
}

struct SelectCase {
    const char* what;
    bool read;
    bool write;
    std::vector<int> statuses;      // GetVaskConnectStatus per round
    std::vector<int> ringStates;    // SelectVaskRecv per round that asks
    long timeoutMs;                 // -1: no time-out
    int expected;
    int rounds;                     // status reads made
};

TEST(DongleAdapters, VaskSelectPollsTheControlChannel)
{
    // For read, a ring state of 2 counts as ready and 0 or 1 do not. A write set is ready at once,
    // whether the status is 0 or 1. A status of 2 or 3 fails with -1. The round counts tie the
    // time-out to status reads in tens of milliseconds: 50 ms gives 5 reads and 30 ms gives 3.
    // Without a time-out there is a single round.
    const SelectCase cases[] = {
        {"read, message complete at once", true, false, {1}, {2}, 100, 1, 1},
        {"read, message arrives in round 3", true, false, {1, 1, 1}, {0, 1, 2}, 100, 1, 3},
        {"read, nothing within the limit", true, false, std::vector<int>(5, 1), std::vector<int>(5, 0), 50, 0, 5},
        {"read, no time-out polls once", true, false, {1}, {0}, -1, 0, 1},
        {"read, no time-out, message waiting", true, false, {1}, {2}, -1, 1, 1},
        {"read and write, channel open", true, true, {1}, {}, 100, 1, 1},
        {"read and write, channel closed", true, true, {0}, {}, 100, 1, 1},
        {"write only", false, true, {0}, {}, 100, 1, 1},
        {"closing failed", true, false, {3}, {}, 100, -1, 1},
        {"opening failed in round 2", true, false, {1, 2}, {0}, 100, -1, 2},
        {"neither set runs out", false, false, std::vector<int>(3, 1), {}, 30, 0, 3},
    };
    for (const SelectCase& c : cases) {
        StrictMock<MockMartenDongle> dongle;
        CWQSSocketDongleVask vask(&dongle);
        size_t status = 0;
        size_t ring = 0;
        // Times makes the number of status reads exact for each case.
        EXPECT_CALL(dongle, GetVaskConnectStatus()).Times(c.rounds).WillRepeatedly([&] { return c.statuses.at(status++); });
        // No Times limit is set on SelectVaskRecv. Reading past the listed states throws
        // out_of_range instead.
        if (!c.ringStates.empty())
            EXPECT_CALL(dongle, SelectVaskRecv()).WillRepeatedly([&] { return c.ringStates.at(ring++); });
        fd_set readSet;
        fd_set writeSet;
        // Milliseconds are split into a timeval: 100 gives {0, 100000}. A negative value passes a
        // null time-out instead.
        timeval wait{c.timeoutMs / 1000, (c.timeoutMs % 1000) * 1000};
        // VerifyAndClearExpectations checks each case's counts before the next case builds its own
        // mock.
        EXPECT_EQ(vask.select(2, c.read ? &readSet : nullptr, c.write ? &writeSet : nullptr, nullptr,
                              c.timeoutMs < 0 ? nullptr : &wait),
                  c.expected)
            << c.what;
        ::testing::Mock::VerifyAndClearExpectations(&dongle);
    }
}

TEST(DongleAdapters, PictureSelectHasNoReceiveSide)
{
    // The image channel has no receive side. A read-only request is ready even with status 0.
    // Status 2 or 3 fails with -1, and with neither set, 20 ms gives 2 status reads.
    const SelectCase cases[] = {
        {"read only", true, false, {0}, {}, 100, 1, 1},
        {"write only", false, true, {1}, {}, 100, 1, 1},
        {"both, open", true, true, {1}, {}, 100, 1, 1},
        {"opening failed", false, true, {2}, {}, 100, -1, 1},
        {"closing failed", true, true, {3}, {}, 100, -1, 1},
        {"neither set runs out", false, false, std::vector<int>(2, 1), {}, 20, 0, 2},
    };
    for (const SelectCase& c : cases) {
        StrictMock<MockMartenDongle> dongle;
        CWQSSocketDonglePconImage image(&dongle);
        size_t status = 0;
        EXPECT_CALL(dongle, GetImagePconConnectStatus()).Times(c.rounds).WillRepeatedly([&] { return c.statuses.at(status++); });
        fd_set readSet;
        fd_set writeSet;
        // All time-outs here are under one second, so the microseconds field alone carries them.
        timeval wait{0, c.timeoutMs * 1000};
        EXPECT_EQ(image.select(2, c.read ? &readSet : nullptr, c.write ? &writeSet : nullptr, nullptr, &wait), c.expected)
            << c.what;
        ::testing::Mock::VerifyAndClearExpectations(&dongle);
    }
}

TEST(DongleAdapters, SetsAreNeverWritten)
{
    NiceMock<MockMartenDongle> dongle;
    for (int protocol = 0; protocol < 3; ++protocol) {
        auto adapter = MakeAdapter(protocol, &dongle);
        fd_set set;
        // The 0x5A fill makes any write by FD_ZERO or FD_SET visible in the comparison.
        std::memset(&set, 0x5A, sizeof(set));
        fd_set before = set;
        adapter->FD_ZERO(&set);
        adapter->FD_SET(3, &set);
        EXPECT_EQ(std::memcmp(&set, &before, sizeof(set)), 0) << protocol;
    }
}

TEST(DongleAdapters, DummyDescriptorFlagsAreLeftAlone)
{
    // The adapters hand out descriptor 1, the process's standard output; the
    // connection recipe's non-blocking switch must not reach it.
    NiceMock<MockMartenDongle> dongle;
    const int before = ::fcntl(1, F_GETFL, 0);
    for (int protocol = 0; protocol < 3; ++protocol) {
        auto adapter = MakeAdapter(protocol, &dongle);
        const int fd = adapter->socket(AF_INET, SOCK_STREAM, 0);
        const int flags = adapter->fcntl(fd, F_GETFL, 0);
        EXPECT_NE(flags, -1);
        // fcntl on descriptor 1 reports success but leaves standard output's flags as they were.
        EXPECT_EQ(adapter->fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
        EXPECT_EQ(::fcntl(1, F_GETFL, 0), before);
    }
    // Any other descriptor goes to the system.
    int pair[2];
    ASSERT_EQ(pipe(pair), 0);
    CWQSSocketDongleVask vask(&dongle);
    // A descriptor other than 1 goes to the system fcntl, so O_NONBLOCK really is set on the pipe.
    EXPECT_EQ(vask.fcntl(pair[0], F_SETFL, O_NONBLOCK), 0);
    EXPECT_NE(::fcntl(pair[0], F_GETFL, 0) & O_NONBLOCK, 0);
    close(pair[0]);
    close(pair[1]);
}

} // namespace
