// Several computers meet on one multi-user projector: each computer is a
// process of its own (a child of this test, with its own manager, projection
// controller and session) connected to the relay peer
// (tests/peers/relay_peer_trv10.py), which passes each user-to-user command
// on to the connections of the users it addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Engine/common/CStLock.h"
#include "ProjectorTRV10TestSupport.h"
#include "SessionTestSupport.h"
#include "TRV10LayoutMessages.h"
#include "support/WaitUntil.h"

using namespace trv10_test;
using lumora::test::LoopbackAddress;
using lumora::test::SessionPeer;
using lumora::test::WaitUntil;
using trv10_layout::ControlModeMessage;
using trv10_layout::UserListMessage;

namespace {

constexpr int kDisconnectedByModerator = -438;

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

// One line from a pipe, waiting at most `limit`; empty on time-out or end.
std::string ReadLine(int fd, std::chrono::milliseconds limit)
{
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

void WriteLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0)
            return;
        done += static_cast<size_t>(wrote);
    }
}

// The computer side run in a child process: commands from the test on one
// pipe, one answer line per command on the other.
class ComputerSide : public ManagerBench {
public:
    void TestBody() override {}

    // `local`: this computer's own address; its user id on the projector.
    int Run(int local, int commands, int answers)
    {
        SetUp();
        if (!manager)
            return 2;
        if (ReadLine(commands, std::chrono::seconds(60)) != "go")
            return 3;
        AddProjector({3, 2, 3, {0, 0, 0, 0, 0, 9}, 0, 1, false, 6});
        // Each computer its own address, so each its own user id.
        Projector(3)->GetProjectorInfo()->m_cLocalIPAddr.SetAddr(LoopbackAddress(local).c_str());
        std::vector<unsigned char> list = List({3});
        if (manager->PrepareConnectProjector(AsList(list)) != 0 ||
            manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false) != 0)
            return 4;
        if (!WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit)) {
            WriteLine(answers, "no-session status=" + std::to_string(static_cast<int>(manager->GetTRV10ConnectStatus())));
            return 5;
        }
        WriteLine(answers, "uid " + std::to_string(OwnUniqueID()));
        // Bounded: at most 50 commands.
        for (int round = 0; round < 50; ++round) {
            std::istringstream command(ReadLine(commands, std::chrono::seconds(60)));
            std::string verb;
            command >> verb;
            if (verb.empty() || verb == "quit")
                break;
            WriteLine(answers, Answer(verb, command));
        }
        manager->ReportSessionStatus(ManagerStatus::Stop);
        WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, std::chrono::seconds(10));
        manager.reset();
        return 0;
    }

private:
    std::string Answer(const std::string& verb, std::istringstream& arguments)
    {
        if (verb == "configuration") {
            int wanted = 0;
            arguments >> wanted;
            const bool reached = WaitUntil([&] {
                CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
                return manager->GetUserInfoList()->GetProjectionConfiguration() == wanted;
            }, kWaitLimit);
            if (reached)
                return "configuration ok";
            CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
            return "configuration " + std::to_string(manager->GetUserInfoList()->GetProjectionConfiguration());
        }
        if (verb == "mode") {
            unsigned int user = 0;
            int mode = 0;
            arguments >> user >> mode;
            return "mode " + std::to_string(manager->SetProjectionModeOtherUser(user, 0, mode));
        }
        if (verb == "disconnect") {
            unsigned int user = 0;
            arguments >> user;
            return "disconnect " + std::to_string(manager->DisConnectProjectorOtherUser(user, nullptr));
        }
        if (verb == "projection") {
            // The projection mode this computer runs (Play 1, Stop 2, Pause 4),
            // after waiting at most 10 s for the one asked for, if any.
            int wanted = 0;
            arguments >> wanted;
            int mode = 0;
            WaitUntil(
                [&] {
                    manager->GetProjectionModeParameter(-1, &mode);
                    return wanted == 0 || mode == wanted;
                },
                std::chrono::seconds(10));
            return "projection " + std::to_string(mode);
        }
        if (verb == "await-disconnect") {
            const bool seen = WaitUntil([&] { return DisconnectNotices() > 0; }, std::chrono::seconds(15));
            return seen ? "disconnected" : "not-disconnected";
        }
        if (verb == "report") {
            // Notices with -438 and the notices of any other failure.
            int others = 0;
            for (const Notice& notice : notices.Of(e_ConnectFailed))
                if (notice.record.nRetCode != kDisconnectedByModerator)
                    ++others;
            return "report d438=" + std::to_string(DisconnectNotices()) + " failed=" + std::to_string(others);
        }
        return "unknown " + verb;
    }

    int DisconnectNotices()
    {
        int count = 0;
        for (const Notice& notice : notices.Of(e_ConnectFailed))
            if (notice.record.nRetCode == kDisconnectedByModerator)
                ++count;
        return count;
    }

    uint32_t OwnUniqueID()
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfo* user = manager->GetUserInfoList()->GetUserInfoMySelf();
        return user ? user->UniqID : 0;
    }
};

// A computer process and its two pipes.
struct Computer {
    pid_t pid = -1;
    int commands = -1;
    int answers = -1;
    uint32_t uid = 0;

    std::string Ask(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(40))
    {
        WriteLine(commands, line);
        return ReadLine(answers, limit);
    }
    // The child's exit status, waiting at most 30 s; -1 when it had to be ended.
    int End()
    {
        if (pid <= 0)
            return -1;
        WriteLine(commands, "quit");
        int status = 0;
        if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30))) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }
    ~Computer()
    {
        End();
        close(commands);
        close(answers);
    }
};

// Forks a computer process; the child never returns into the test.
void StartComputer(Computer& computer, int local)
{
    int down[2];
    int up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        int code = 1;
        {
            ComputerSide side;
            code = side.Run(local, down[0], up[1]);
        }
        _exit(code);
    }
    close(down[0]);
    close(up[1]);
    computer.pid = pid;
    computer.commands = down[1];
    computer.answers = up[0];
}

// The RELAY lines of the peer so far: "from>to".
std::vector<std::string> Relays(SessionPeer& peer, std::chrono::milliseconds limit)
{
    std::vector<std::string> out;
    for (const std::string& line : peer.Drain(limit)) {
        std::istringstream words(line);
        std::string tag, name, from, to;
        words >> tag >> name >> from >> to;
        if (tag == "RELAY")
            out.push_back(from + ">" + to);
    }
    return out;
}

std::string PeerLines(SessionPeer& peer)
{
    std::string out;
    for (const std::string& line : peer.Drain(std::chrono::milliseconds(200)))
        out += line + "\n";
    return out;
}

TEST(MeetingRoom, ModeratorCommandsReachOnlyTheAddressedParticipant)
{
    // A computer that ended early closes its pipe: its answer is then empty.
    signal(SIGPIPE, SIG_IGN);
    // The block is claimed per process: claimed here, the children inherit it.
    const std::string projectorAddress = LoopbackAddress(2);
    // The computers are forked before this process starts any thread.
    Computer moderator, first, second;
    StartComputer(moderator, 11);
    StartComputer(first, 12);
    StartComputer(second, 13);

    const std::string entry = "\"tcp_port\": 3620, \"udp_port\": null, \"pcon\": true, "
                              "\"relay\": {\"max_connections\": 3}, "
                              "\"connect\": {\"generation\": \"trv10\"}";
    SessionPeer peer({{"M", projectorAddress, entry}}, 120, "relay_peer_trv10.py");

    // Each computer joins and tells its user id (its own address).
    for (Computer* computer : {&moderator, &first, &second}) {
        WriteLine(computer->commands, "go");
        const std::string joined = ReadLine(computer->answers, std::chrono::seconds(40));
        ASSERT_EQ(joined.rfind("uid ", 0), 0u) << joined << "\n" << PeerLines(peer);
        computer->uid = static_cast<uint32_t>(std::stoul(joined.substr(4)));
        ASSERT_TRUE(peer.WaitFor("USER M " + std::to_string(computer->uid), std::chrono::seconds(10)));
    }
    const uint32_t moderatorId = moderator.uid;
    const uint32_t firstId = first.uid;
    const uint32_t secondId = second.uid;
    ASSERT_NE(firstId, secondId);
    peer.Send("sendall M " + UserListMessage(1, moderatorId, {{firstId, 0}, {secondId, 0}}));
    peer.Send("sendall M " + ControlModeMessage(3, moderatorId));
    EXPECT_EQ(moderator.Ask("configuration 4"), "configuration ok") << PeerLines(peer);
    EXPECT_EQ(first.Ask("configuration 3"), "configuration ok");
    EXPECT_EQ(second.Ask("configuration 3"), "configuration ok");
    Relays(peer, std::chrono::milliseconds(300)); // what the joining produced

    const std::string toFirst = std::to_string(moderatorId) + ">" + std::to_string(firstId);
    // Stop, then Play, for the first participant only: the first stops and
    // plays again, the second plays on throughout.
    EXPECT_EQ(second.Ask("projection"), "projection 1");
    for (int mode : {2, 1}) {
        EXPECT_EQ(moderator.Ask("mode " + std::to_string(firstId) + " " + std::to_string(mode)), "mode 0");
        const auto relay = peer.WaitFor("RELAY M " + std::to_string(moderatorId), std::chrono::seconds(30));
        ASSERT_TRUE(relay) << mode;
        EXPECT_EQ(first.Ask("projection " + std::to_string(mode)), "projection " + std::to_string(mode));
        EXPECT_EQ(second.Ask("projection"), "projection 1") << mode;
        EXPECT_EQ(*relay, "RELAY M " + std::to_string(moderatorId) + " " + std::to_string(firstId));
    }
    // Disconnect for the first participant: notice -438 there, nowhere else.
    EXPECT_EQ(moderator.Ask("disconnect " + std::to_string(firstId)), "disconnect 0");
    EXPECT_EQ(first.Ask("await-disconnect"), "disconnected");
    int fromModerator = 0;
    for (const std::string& relay : Relays(peer, std::chrono::milliseconds(500))) {
        if (relay.rfind(std::to_string(moderatorId) + ">", 0) == 0) {
            ++fromModerator;
            EXPECT_EQ(relay, toFirst) << "the moderator's commands reach only the addressed user";
        }
    }
    EXPECT_EQ(fromModerator, 1) << "the disconnect command, passed on once";
    EXPECT_EQ(first.Ask("report"), "report d438=1 failed=0");
    EXPECT_EQ(second.Ask("report"), "report d438=0 failed=0");
    EXPECT_EQ(moderator.Ask("report"), "report d438=0 failed=0");

    EXPECT_EQ(moderator.End(), 0);
    EXPECT_EQ(first.End(), 0);
    EXPECT_EQ(second.End(), 0);
}

} // namespace
