// The interface list: both enumeration passes, placement by find mode,
// defaults, ids, record copies, selection and interface state.
#include "NICManagerTestSupport.h"

#include "NICManagerErrors.h"

// Placed at namespace scope here, so the base fake world is installed during static
// initialisation, before any fixture or manager exists in this test program.
LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT();

namespace {

using lumora::platform::FakeInterface;
using lumora::platform::FakeListing;
using lumora::test::NICManagerTest;

// One row of the enumeration table: the interfaces put into a fresh world, the find mode given to
// Make, the adapter names expected in list order, the expected default, easy and manual indices
// (-1 for none) and the expected link-down answer.
struct EnumCase {
    const char* name;
    std::vector<FakeInterface> interfaces;
    int findMode;
    std::vector<std::string> listed; // adapter names in list order
    int defaultNIC;
    int easyNIC;
    int manualNIC;
    bool linkDown;
};

// An interface seen only through the address list and not as Ethernet; the test below shows it
// gets no router and its own name as both user-defined name and service id.
FakeInterface Tunnel()
{
    FakeInterface i;
    i.name = "utun0";
    i.address = "127.0.0.9";
    i.listing = FakeListing::AddressList;
    i.ethernet = false;
    return i;
}

// Make picks NIC_FINDMODE_WIRELESS for find mode 1, so "wifi and wired, find mode 1" lists only
// en1, while find mode 2 lists both with en0 as default and easy interface. An unjoined Wi-Fi
// interface is listed in find mode 5 (easy index 0, link down) but not in find mode 0.
std::vector<EnumCase> EnumCases()
{
    const FakeInterface wired = NICManagerTest::Wired("en0", "127.0.0.2");
    const FakeInterface wifi = NICManagerTest::Wifi("en1", "127.0.0.3");
    // Wifi with an empty address also marks the interface inactive.
    const FakeInterface wifiDown = NICManagerTest::Wifi("en1", "");
    return {
        {"wifi on, not joined, find mode 5", {wifiDown}, 5, {"en1"}, -1, 0, -1, true},
        {"wifi on, not joined, find mode 0", {wifiDown}, 0, {}, -1, -1, -1, false},
        {"wifi and wired, find mode 1", {wired, wifi}, 1, {"en1"}, -1, -1, -1, false},
        {"wifi and wired, find mode 2", {wired, wifi}, 2, {"en0", "en1"}, 0, 0, -1, false},
        {"wired and tunnel, find mode 0", {wired, Tunnel()}, 0, {"en0", "utun0"}, -1, -1, -1, false},
        {"tunnel, find mode 1", {wifi, Tunnel()}, 1, {"en1"}, -1, -1, -1, false},
        {"wired inactive, find mode 5", {[&] { auto i = wired; i.active = false; return i; }()}, 5, {}, -1, 0, -1, false},
    };
}

// Each row scripts its own world and installs it before Make, because the manager opens the radio
// at construction.
TEST_F(NICManagerTest, EnumerationPlacesInterfacesByFindMode)
{
    for (const EnumCase& c : EnumCases()) {
        SCOPED_TRACE(c.name);
        lumora::platform::FakeNetworkWorld caseWorld;
        for (const FakeInterface& i : c.interfaces)
            caseWorld.AddInterface(i);
        lumora::test::ScopedNetworkWorld scoped(caseWorld);
        CNICManagerMac& m = Make(c.findMode);
        // EnumNetworkAdapterInfo returns the number of records it listed, so the count and the
        // names are checked against the same row.
        ASSERT_EQ(m.EnumNetworkAdapterInfo(), static_cast<int>(c.listed.size()));
        for (size_t i = 0; i < c.listed.size(); ++i)
            EXPECT_EQ(Narrow(m.GetNICInfo(static_cast<int>(i))->m_szAdapterName), c.listed[i]);
        EXPECT_EQ(m.GetDefaultNIC(), c.defaultNIC);
        EXPECT_EQ(m.GetDefaultUsbKeyEasyNIC(), c.easyNIC);
        EXPECT_EQ(m.GetDefaultUsbKeyManualNIC(), c.manualNIC);
        EXPECT_EQ(m.IsWiFiLinkDown(), c.linkDown);
        // The manager goes before the scoped world does, so the fixture's world is put back only
        // after nothing uses the case world.
        manager.reset();
    }
}

// In find mode 5 an unjoined Wi-Fi interface gets a record with a zero address; with the easy mode
// off there is no default, so the selected-interface state reports no interface.
TEST_F(NICManagerTest, InactiveWifiIsListedWithoutAddress)
{
    world.AddInterface(Wifi("en1", ""));
    CNICManagerMac& m = Make(5);
    ASSERT_EQ(m.EnumNetworkAdapterInfo(), 1);
    const CNetworkAdapterInfoW* record = m.GetNICInfo(0);
    EXPECT_TRUE(record->m_bWireless);
    EXPECT_EQ(record->m_cIPAddr.GetAddrN32(), 0u);
    EXPECT_EQ(m.CheckNICStateSelected(), kNICState_NoInterface); // no default in find mode 5 without easy mode
}

TEST_F(NICManagerTest, AddressListOnlyInterfaceGetsNoRouterAndItsOwnName)
{
    world.AddInterface(Wired("en0", "127.0.0.2"));
    world.AddInterface(Tunnel());
    CNICManagerMac& m = Make(0);
    ASSERT_EQ(m.EnumNetworkAdapterInfo(), 2);
    const CNetworkAdapterInfoW* wired = m.GetNICInfo(0);
    EXPECT_STREQ(wired->m_cGatewayAddr.GetString(), "127.0.0.254");
    EXPECT_STREQ(wired->m_cBloadcastAddr.GetString(), "127.255.255.255");
    EXPECT_STREQ(wired->m_cSubnetMask.GetString(), "255.0.0.0");
    const CNetworkAdapterInfoW* tunnel = m.GetNICInfo(1);
    // With no router the gateway reads as all ones.
    EXPECT_STREQ(tunnel->m_cGatewayAddr.GetString(), "255.255.255.255");
    EXPECT_STREQ(tunnel->m_cIPAddr.GetString(), "127.0.0.9");
    EXPECT_EQ(Narrow(tunnel->m_szUserDefinedName), "utun0");
    EXPECT_STREQ(tunnel->m_szServiceID, "utun0");
    EXPECT_FALSE(tunnel->m_bWireless);
}

// Ids follow the interface, not its list position: after en0 goes, en2 keeps its id at index 0,
// and when en0 comes back it gets its old id at index 1.
TEST_F(NICManagerTest, IdsStayTheSameAcrossEnumerations)
{
    world.AddInterface(Wired("en0", "127.0.0.2"));
    world.AddInterface(Wired("en2", "127.0.0.4"));
    CNICManagerMac& m = Make(0);
    m.EnumNetworkAdapterInfo();
    const int en0 = static_cast<int>(m.GetNICInfo(0)->m_nNICID);
    const int en2 = static_cast<int>(m.GetNICInfo(1)->m_nNICID);
    EXPECT_NE(en0, en2);
    world.RemoveInterface("en0");
    ASSERT_EQ(m.EnumNetworkAdapterInfo(), 1);
    EXPECT_EQ(static_cast<int>(m.GetNICInfo(0)->m_nNICID), en2);
    EXPECT_EQ(m.GetNICIndexFromID(en2), 0);
    EXPECT_EQ(m.GetNICIndexFromID(en0), -1);
    EXPECT_EQ(m.GetNICIndexFromID(-1), -1);
    world.AddInterface(Wired("en0", "127.0.0.2"));
    m.EnumNetworkAdapterInfo();
    EXPECT_EQ(m.GetNICIndexFromID(en0), 1);
}

// The copying form of GetNICInfo fills the caller's record but keeps the caller's SSID bytes, SSID
// length and DHCP flag; it returns 1, or 0 with kNICError_BadIndex for an index past the list.
TEST_F(NICManagerTest, RecordCopyLeavesSsidAndDhcpAlone)
{
    world.AddInterface(Wifi("en1", "127.0.0.3"));
    auto network = Air("Office", -40, 0, false);
    // The address the interface holds once joined to this network; the stored SSID length of 6 is
    // the length of "Office".
    network.addressPlan.address = "127.0.0.3";
    world.StartAssociated(world.AddWifiNetwork(network));
    CNICManagerMac& m = Make(2);
    m.EnumNetworkAdapterInfo();
    ASSERT_NE(m.GetNICInfo(0), nullptr);
    ASSERT_EQ(m.GetNICInfo(0)->m_nWirelessSSIDLength, 6);
    CNetworkAdapterInfoW out;
    out.m_nWirelessSSIDLength = 3;
    std::memcpy(out.m_bWirelessSSID, "abc", 3);
    out.m_bDHCP = true;
    ASSERT_EQ(m.GetNICInfo(0, &out), 1);
    EXPECT_EQ(Narrow(out.m_szAdapterName), "en1");
    EXPECT_TRUE(out.m_bWireless);
    EXPECT_EQ(out.m_nWirelessSSIDLength, 3);
    EXPECT_EQ(std::string(out.m_bWirelessSSID, 3), "abc");
    EXPECT_TRUE(out.m_bDHCP);
    EXPECT_EQ(m.GetNICInfo(1, &out), 0);
    EXPECT_EQ(m.GetErrorCode(), kNICError_BadIndex);
    EXPECT_EQ(m.GetNICInfo(-1), nullptr);
}

// With two records, index 2 is out of range; in find mode 5 SetNIC stores the manual or the easy
// interface depending on the easy flag, and GetDefaultNIC answers with whichever one the flag
// picks.
TEST_F(NICManagerTest, SelectionAndUsbKeyModes)
{
    world.AddInterface(Wired("en0", "127.0.0.2"));
    world.AddInterface(Wifi("en1", "127.0.0.3"));
    CNICManagerMac& m = Make(5);
    m.EnumNetworkAdapterInfo();
    EXPECT_EQ(m.GetDefaultNIC(), -1); // find mode 5 with the easy mode off
    EXPECT_EQ(m.SetNIC(2), kNICError_BadIndex);
    EXPECT_EQ(m.GetErrorCode(), kNICError_BadIndex);
    EXPECT_EQ(m.SetNIC(1), 0); // easy mode off: stored as the manual interface
    EXPECT_EQ(m.GetDefaultUsbKeyManualNIC(), 1);
    EXPECT_EQ(m.GetDefaultNIC(), 1);
    m.SetUsbKeyModeEasy(true); // the easy interface (0) becomes the default
    EXPECT_TRUE(m.GetUsbKeyModeEasy());
    EXPECT_EQ(m.GetDefaultNIC(), 0);
    m.SetUsbKeyModeEasy(false);
    EXPECT_EQ(m.GetDefaultNIC(), 1);
    m.SetDefaultUsbKeyEasyNIC(7); // names no record: the default stays
    m.SetUsbKeyModeEasy(true);
    EXPECT_EQ(m.GetDefaultNIC(), 1);
    EXPECT_EQ(m.SetNIC(-1), 0);
    EXPECT_EQ(m.GetDefaultUsbKeyEasyNIC(), -1);
    EXPECT_EQ(m.GetDefaultNIC(), -1);

    // Outside the USB-key modes the flag is not stored.
    CNICManagerMac& manual = Make(0);
    manual.EnumNetworkAdapterInfo();
    manual.SetUsbKeyModeEasy(true);
    EXPECT_FALSE(manual.GetUsbKeyModeEasy());
    EXPECT_EQ(manual.GetDefaultNIC(), -1);
}

TEST_F(NICManagerTest, InterfaceStateTable)
{
    struct Case {
        const char* name;
        std::vector<FakeInterface> interfaces;
        int select; // -2: leave as enumerated
        int expected;
    };
    const std::vector<Case> cases = {
        {"selected with address", {Wired("en0", "127.0.0.2")}, 0, kNICState_Valid},
        {"selected without address", {Wifi("en1", "")}, 0, kNICState_NoAddress},
        {"none selected, empty list", {}, -1, kNICState_NoInterface},
        {"none selected, one with address", {Wifi("en1", ""), Wired("en0", "127.0.0.2")}, -1, kNICState_Valid},
        {"none selected, none with address", {Wifi("en1", "")}, -1, kNICState_NoAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumora::platform::FakeNetworkWorld caseWorld;
        for (const FakeInterface& i : c.interfaces)
            caseWorld.AddInterface(i);
        lumora::test::ScopedNetworkWorld scoped(caseWorld);
        CNICManagerMac& m = Make(5);
        m.EnumNetworkAdapterInfo();
        // SetNIC accepts -1, which leaves no interface selected.
        ASSERT_EQ(m.SetNIC(c.select), 0);
        // With none selected the state is Valid if any record has an address, NoAddress if records
        // exist without one, and NoInterface for an empty list.
        EXPECT_EQ(m.CheckNICState(), c.expected);
        manager.reset();
    }
}

// UpdateNetworkAdapterInfo refreshes existing records matched by service id and returns how many
// it updated; a new interface such as en2 is not added.
TEST_F(NICManagerTest, RefreshMatchesByServiceIdAndAddsNothing)
{
    world.AddInterface(Wired("en0", "127.0.0.2"));
    CNICManagerMac& m = Make(2);
    m.EnumNetworkAdapterInfo();
    world.UpdateInterface(Wired("en0", "127.0.0.20"));
    world.AddInterface(Wired("en2", "127.0.0.4"));
    EXPECT_EQ(m.UpdateNetworkAdapterInfo(), 1);
    ASSERT_EQ(m.GetNICCount(), 1);
    EXPECT_STREQ(m.GetNICInfo(0)->m_cIPAddr.GetString(), "127.0.0.20");
    // A record whose service went away stays unchanged.
    world.RemoveInterface("en0");
    EXPECT_EQ(m.UpdateNetworkAdapterInfo(), 0);
    EXPECT_STREQ(m.GetNICInfo(0)->m_cIPAddr.GetString(), "127.0.0.20");
}

// Reached through the base class on a manager never enumerated; the default setters store 4, 5 and
// 6 even though no such records exist.
TEST_F(NICManagerTest, BaseAnswersAndAccessors)
{
    CNICManagerMac& m = Make(0);
    CNICManager& base = m;
    EXPECT_EQ(base.GetNICFindMode(), NIC_FINDMODE_ALL);
    EXPECT_EQ(base.SetInputPassphrase(nullptr), 0);
    EXPECT_FALSE(base.IsRollUpFirstSearchCount());
    // ClearNetworkAdapterIntoList returns the manager itself.
    EXPECT_EQ(base.ClearNetworkAdapterIntoList(), &base);
    EXPECT_EQ(base.GetNICCount(), 0);
    base.SetDefaultNIC(4);
    base.SetDefaultUsbKeyManualNIC(5);
    base.SetDefaultUsbKeyEasyNIC(6);
    EXPECT_EQ(base.GetDefaultNIC(), 4);
    EXPECT_EQ(base.GetDefaultUsbKeyManualNIC(), 5);
    EXPECT_EQ(base.GetDefaultUsbKeyEasyNIC(), 6);
}

} // namespace
