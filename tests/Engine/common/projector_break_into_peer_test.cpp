// The break-in answer: another computer (the Python peer) sends the search
// broadcast while this computer is in a session with interrupt prohibition
// on; it receives command 17 listing the projectors in use.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "Engine/common/TRVEngineNmCallbackCommand.h"
#include "ProjectorTestSupport.h"
#include "support/PeerProcess.h"

namespace {

using lumora::test::MakeProjectorInfo;
using lumora::test::PeerProcess;
using lumora::test::TestManager;
using lumora::test::TestProjector;

// This run's block of loopback addresses, 127.a.b.0/24: two runs of the
// suite never share one, even on the fixed command port.
std::string RunAddress(int host)
{
    const int pid = static_cast<int>(getpid());
    return "127." + std::to_string(16 + pid % 224) + "." + std::to_string((pid / 224) % 256) + "." +
           std::to_string(host);
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class BreakIntoPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.Initialize(&controller, 3);
        TRVENGINE_PARAMINFO_COMMONDATA prohibit{16, 1, -1, 1};
        manager.SetProjectionParametersInfo(1, &prohibit, 16);
        peer = std::make_unique<PeerProcess>("break_into_peer.py",
                                             std::vector<std::string>{RunAddress(200), "3620", "60"});
        peer->waitReady();
        peer->writeLine("search");
        auto line = peer->readLine(std::chrono::seconds(10));
        ASSERT_TRUE(line && line->rfind("SEARCH ", 0) == 0) << (line ? *line : "nothing");
        search = FromHex(line->substr(7));
    }

    TestProjector* Add(int id, int host, uint32_t type)
    {
        _CProjectorInfo info = MakeProjectorInfo(id, RunAddress(1), RunAddress(host));
        info.m_nProjectorType = type;
        EXPECT_EQ(manager.AddProjector(&info), 0);
        return manager.Test(id);
    }

    // Hands the peer's search broadcast to the manager as the network
    // manager would, then asks the peer what it received.
    std::string SearchAndListen()
    {
        _TRVENGINE_NMCALLBACK_COMMAND record{};
        record.size = kNmCallbackCommandSize;
        record.local.SetAddr(RunAddress(1).c_str());
        record.sender.SetAddr(RunAddress(200).c_str());
        record.data = search.data();
        record.length = static_cast<int32_t>(search.size());
        EXPECT_EQ(manager.NotifyMessage(10001, &record, sizeof record), 0);
        peer->writeLine("expect 2000");
        auto line = peer->readLine(std::chrono::seconds(10));
        return line ? *line : "nothing";
    }

    CProjectionController controller;
    TestManager manager;
    std::unique_ptr<PeerProcess> peer;
    std::vector<uint8_t> search;
};

TEST_F(BreakIntoPeer, ListsTheProjectorsInUse)
{
    Add(1, 2, 1);
    Add(2, 3, 3);
    Add(3, 4, 5); // a newer type value: not listed
    TestProjector* gone = Add(4, 5, 1);
    gone->client->SetDisconnectFlag(2); // disconnect executed: not listed
    std::string line = SearchAndListen();
    EXPECT_EQ(line.rfind("MSG command=17 ", 0), 0u) << line;
    EXPECT_NE(line.find(" source=" + RunAddress(1) + " count=2 addresses=" + RunAddress(2) + "," + RunAddress(3)),
              std::string::npos)
        << line;
}

TEST_F(BreakIntoPeer, AtMostEightProjectors)
{
    for (int id = 1; id <= 10; ++id)
        Add(id, 10 + id, 2);
    std::string line = SearchAndListen();
    std::string addresses;
    for (int id = 1; id <= 8; ++id)
        addresses += (id > 1 ? "," : "") + RunAddress(10 + id);
    EXPECT_NE(line.find(" count=8 addresses=" + addresses), std::string::npos) << line;
}

TEST_F(BreakIntoPeer, NothingWhenNoProjectorQualifies)
{
    Add(1, 2, 7);
    TestProjector* gone = Add(2, 3, 1);
    gone->client->SetDisconnectFlag(2);
    EXPECT_EQ(SearchAndListen(), "NONE");
}

TEST_F(BreakIntoPeer, NoAnswerWithoutInterruptProhibition)
{
    Add(1, 2, 1);
    TRVENGINE_PARAMINFO_COMMONDATA allow{16, 1, -1, 0};
    manager.SetProjectionParametersInfo(1, &allow, 16);
    EXPECT_EQ(SearchAndListen(), "NONE");
    EXPECT_EQ(manager.Test(1)->client->notifies.load(), 0) << "a search from another computer reaches no session";
}

} // namespace
