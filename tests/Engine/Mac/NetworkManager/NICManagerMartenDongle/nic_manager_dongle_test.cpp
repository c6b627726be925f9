// The dongle modes' NIC manager: fixed answers, the pseudo interface, and the
// pairing join on a scripted clock against the mock dongle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DongleNICTestSupport.h"
#include "tests/Engine/common/RecordingLog.h"

using namespace dongle_nic_test;

namespace {

constexpr uint8_t kAddress[4] = {192, 0, 2, 44};
// A report with this address makes the pseudo interface's address invalid and CheckNICState answer
// 1 even with status 3.
constexpr uint8_t kZero[4] = {0, 0, 0, 0};
// The length of each poll's sleep: the busy test expects 202 sleeps, 202 * 100'000 = 20'200'000
// microseconds of engine time.
constexpr uint64_t kPeriod = 100'000; // microseconds

// Members are built in declaration order and destroyed in reverse, so the clock is installed
// before nic exists and restored only after nic is gone.
class DongleNICTest : public ::testing::Test {
protected:
    // Without this dongle, as in the tests' `without` instances, SetInputPassphrase gives -2 and
    // SetESSID gives -302.
    DongleNICTest() { nic.SetMartenDongle(&dongle); }

    void Report(uint32_t status, const uint8_t (&address)[4] = kAddress)
    {
        auto record = dongle_nic_test::Report(status, address);
        nic.UpdateMartenNICInfo(&record);
    }
    // Answers the n-th sleep with a report of the given status.
    void ReportOnSleeps(std::function<int(int)> statusOfSleep)
    {
        // The hook runs inside SleepMicroseconds on the joining thread, so a report lands between
        // two polls; a negative status sends nothing and leaves the status as it was.
        clock.onSleep = [this, statusOfSleep](int n) {
            const int status = statusOfSleep(n);
            if (status >= 0)
                Report(static_cast<uint32_t>(status));
        };
    }
    // The six-argument SetESSID with the CancelOwner, so a test can stop the join through
    // cancelAfter.
    int Join() { return nic.SetESSID(&owner, const_cast<wchar_t*>(L"ignored"), 0, 0, nullptr, false); }
    size_t LinesWith(const std::string& text)
    {
        // Counts the recorded log lines that contain the text, so a test can check how often a
        // message was written.
        auto lines = log.Lines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    ScriptedClock clock;
    lumora::test::RecordingLog log{&g_pPrjControllerLog};
    ScriptedDongle dongle;
    CancelOwner owner;
    CNICManagerMartenDongle nic;
};

TEST_F(DongleNICTest, FixedAnswersAndPseudoInterface)
{
    // Before any report the pairing status reads 2.
    EXPECT_EQ(nic.GetPairingStatus(), 2);
    EXPECT_EQ(nic.Initialization(3, nullptr), 0);
    EXPECT_EQ(nic.EnumNetworkAdapterInfo(), 1);
    EXPECT_EQ(nic.GetNICCount(), 1);
    EXPECT_EQ(nic.GetNICIndexFromID(77), 0);
    EXPECT_EQ(nic.GetDefaultNIC(), 0);
    wchar_t ssid[40] = L"untouched";
    // Answers -2 and leaves the buffer as it was.
    EXPECT_EQ(nic.GetCurrentSSID(&owner, ssid), -2);
    EXPECT_STREQ(ssid, L"untouched");
    EXPECT_FALSE(nic.IsWiFiLinkDown());
    EXPECT_FALSE(nic.DisconnectWirelessLAN());
    EXPECT_EQ(nic.ScanEnumESSID(&owner, 1, 0), 0);
    int rssi = 5;
    EXPECT_FALSE(nic.GetRSSI(&rssi));
    EXPECT_EQ(rssi, 5);
    EXPECT_EQ(nic.SetNetworkEnv(1, 0), 0);
    EXPECT_FALSE(nic.IsRollUpFirstSearchCount());
    EXPECT_EQ(nic.IsRegisterNetworkSetting(nullptr), 0);
    EXPECT_EQ(nic.DeleteNetworkSetting(nullptr), 0);
    int flags = 9;
    EXPECT_EQ(nic.CheckWLANPower(0, 0, &flags), 0);
    EXPECT_EQ(flags, 9);
    EXPECT_EQ(nic.SetWLANPower(0, 0, 1), 0);
    EXPECT_EQ(nic.ClearNetworkAdapterIntoList(), &nic);
    EXPECT_EQ(nic.SetInputPassphrase(nullptr), 0);
    CNICManagerMartenDongle without;
    EXPECT_EQ(without.SetInputPassphrase(nullptr), -2);

    // Any index reads the pseudo interface; before a report its address is invalid.
    CNetworkAdapterInfoW info;
    // Set to true so that the false read back proves GetNICInfo overwrote the record.
    info.m_bWireless = true;
    EXPECT_TRUE(nic.GetNICInfo(5, &info));
    EXPECT_FALSE(info.m_bWireless);
    EXPECT_FALSE(info.m_cIPAddr.IsValid());
    Report(3);
    EXPECT_TRUE(nic.GetNICInfo(5, &info));
    EXPECT_STREQ(info.m_cIPAddr.GetString(), "192.0.2.44");
}

TEST_F(DongleNICTest, NICStateAndJoinedFlagFollowReports)
{
    struct Row {
        uint32_t status;
        bool zeroAddress;
        int state;
        bool joined;
    };
    // Status 3 with a real address gives state 0 and joined; with a zero address it is still
    // joined but state 1; statuses 1, 2 and 4 give state 1 and not joined.
    for (const Row& row : {Row{3, false, 0, true}, Row{3, true, 1, true}, Row{1, false, 1, false},
                           Row{2, false, 1, false}, Row{4, false, 1, false}}) {
        SCOPED_TRACE(row.status);
        if (row.zeroAddress)
            Report(row.status, kZero);
        else
            Report(row.status);
        EXPECT_EQ(nic.CheckNICState(), row.state);
        EXPECT_EQ(nic.CheckNICStateSelected(), row.state);
        // Starts opposite to the expected value, so the check proves CheckConnectESSID wrote it.
        bool joined = !row.joined;
        EXPECT_EQ(nic.CheckConnectESSID(nullptr, 0, &joined, false), 0);
        EXPECT_EQ(joined, row.joined);
    }
    // A zero address makes the pseudo interface's address invalid again.
    Report(3, kZero);
    CNetworkAdapterInfoW info;
    nic.GetNICInfo(0, &info);
    EXPECT_FALSE(info.m_cIPAddr.IsValid());
}

TEST_F(DongleNICTest, PairedWithinTheFirstPeriodEndsOnTheFirstPoll)
{
    ReportOnSleeps([](int) { return 3; });
    EXPECT_EQ(Join(), 0);
    // The report made during sleep 1 is seen by the poll after it; the trace shows the image,
    // audio and vask channels closed in that order, then the request.
    EXPECT_EQ(clock.Sleeps(), 1);
    EXPECT_EQ(dongle.Trace(), "IAVR");
    EXPECT_EQ(LinesWith("CNICManagerMartenDongle::SetESSIDCore()     OK"), 1u);
    EXPECT_EQ(LinesWith("Connected ? (m_ePairingStatus:3)"), 1u);
}

TEST_F(DongleNICTest, JoinWhileAlreadyPairedClosesChannelsAndRequestsAgain)
{
    Report(3);
    // The join resets the status before asking: without a new report it waits.
    ReportOnSleeps([](int n) { return n == 2 ? 3 : -1; });
    // Sleep 1 sends nothing, so the reset status 0 holds; the 3 sent on sleep 2 ends the join
    // after two sleeps.
    EXPECT_EQ(nic.SetESSID(&owner, nullptr, true, 0, 0, nullptr, false), 0);
    EXPECT_EQ(dongle.Trace(), "IAVR");
    EXPECT_EQ(clock.Sleeps(), 2);
}

TEST_F(DongleNICTest, FailedStatusRetriesOnceThenFails)
{
    ReportOnSleeps([](int) { return 2; });
    // Status 2 fails the first request at poll 1; the one retry repeats the channel closing and
    // request and fails at poll 2, giving -302.
    EXPECT_EQ(Join(), -302);
    EXPECT_EQ(nic.GetErrorCode(), -302);
    EXPECT_EQ(clock.Sleeps(), 2);
    EXPECT_EQ(dongle.Trace(), "IAVRIAVR");
    EXPECT_EQ(LinesWith("     NG"), 2u);
    EXPECT_EQ(LinesWith("RequestPairingConnection Retry (1)"), 1u);
    EXPECT_EQ(LinesWith("Timeout..."), 1u);
}

TEST_F(DongleNICTest, FailedFirstRequestThenPairedOnTheRetry)
{
    // Status 4 on sleep 1 also counts as failed and triggers the retry, which the 3 on sleep 2
    // completes.
    ReportOnSleeps([](int n) { return n == 1 ? 4 : 3; });
    EXPECT_EQ(Join(), 0);
    EXPECT_EQ(clock.Sleeps(), 2);
    EXPECT_EQ(dongle.Trace(), "IAVRIAVR");
}

TEST_F(DongleNICTest, BusyForeverTimesOutAfterTwoRequestsOf101Periods)
{
    // Status 1 keeps each request waiting for all 101 polls, one Waiting line each: 2 × 101 = 202.
    ReportOnSleeps([](int) { return 1; });
    EXPECT_EQ(Join(), -302);
    EXPECT_EQ(nic.GetErrorCode(), -302);
    EXPECT_EQ(clock.Sleeps(), 202);
    EXPECT_EQ(clock.Slept(), 202 * kPeriod);
    EXPECT_EQ(dongle.Trace(), "IAVRIAVR");
    EXPECT_EQ(LinesWith("     Waiting..."), 202u);
}

TEST_F(DongleNICTest, PairedOnTheLastPollOfARequest)
{
    // No report: the status stays 0 as the join set it; paired at poll 101.
    ReportOnSleeps([](int n) { return n == 101 ? 3 : -1; });
    // Pairing on poll 101 still counts for the first request, so no retry follows.
    EXPECT_EQ(Join(), 0);
    EXPECT_EQ(clock.Sleeps(), 101);
    EXPECT_EQ(dongle.Trace(), "IAVR");
}

TEST_F(DongleNICTest, RefusedRequestFailsAtOnce)
{
    // Send then returns -1: the join fails without sleeping and without a retry.
    dongle.refuse = true;
    EXPECT_EQ(Join(), -302);
    EXPECT_EQ(nic.GetErrorCode(), -302);
    EXPECT_EQ(clock.Sleeps(), 0);
    EXPECT_EQ(dongle.Trace(), "IAVR");
    CNICManagerMartenDongle without;
    EXPECT_EQ(without.SetESSID(&owner, nullptr, 0, 0, nullptr, false), -302);
}

TEST_F(DongleNICTest, CancelEndsTheJoinBeforeTheNextSleep)
{
    // Three false answers allow three sleeps; the fourth IsCancel is true, so the join returns 1
    // with no fourth sleep.
    owner.cancelAfter = 3;
    ReportOnSleeps([](int) { return 1; });
    EXPECT_EQ(Join(), 1);
    EXPECT_EQ(nic.GetErrorCode(), 1);
    EXPECT_EQ(clock.Sleeps(), 3);
    EXPECT_EQ(LinesWith("Cancel!! "), 1u);
    // Without an owner nothing can cancel.
    ReportOnSleeps([](int n) { return n >= 6 ? 3 : 1; });
    EXPECT_EQ(nic.SetESSID(nullptr, nullptr, 0, 0, nullptr, false), 0);
}

TEST_F(DongleNICTest, PairingRequestResetsTheStatusBeforeAsking)
{
    Report(3);
    int seen = -1;
    // The hook runs inside Send for the request, so it sees the status at the moment of asking: 0,
    // although 3 was reported before.
    dongle.onPairingRequest = [&] { seen = nic.GetPairingStatus(); };
    ReportOnSleeps([](int) { return 3; });
    EXPECT_EQ(Join(), 0);
    EXPECT_EQ(seen, 0);
}

} // namespace
