/*
 * Records what the multi-user manager asks the master session client to send, and builds a manager
 * bench around it so share tests can check those requests. Each RecordingClientTRV10 override
 * stores one record under a single mutex and returns the test-set result; the resend and
 * disconnect overrides return 0. The accessors hand back copies, so a test can read while engine
 * threads keep calling. ShareBench::SetUp adds three projectors, marks id 3 as master, puts a
 * recording client into each through the protected hook and turns on the image and thumbnail
 * delivery flags. Session then sets this PC, the user list and the projection mode, in that order,
 * under the user-list lock.
 */
#pragma once
// A multi-user manager with three projectors (the master is id 3) whose
// master session client records what the manager sends: user-to-user
// commands (278), resend requests (285), delivery-control messages (284)
// and disconnects. The user list holds this PC and the other users the test
// names, in the configuration it chooses.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/TRV10ShareInformationRecords.h"
#include "Platform/Clock/Clock.h"
#include "ProjectorTRV10TestSupport.h"
#include "support/ScopedTestHook.h"

namespace trv10_share_test {

// One recorded user-to-user call. code is the command code cast to int for U2UCommand, -3 for a
// status notice and -1 for a free-format call, so all three kinds share one list in call order.
struct SentU2U {
    uint8_t flags = 0;
    int code = 0;
    uint32_t target = 0; // the one user named, 0 when none
    int selection = -1;  // free format only
    // Copied from the caller only by the free-format override, and only when it passes data;
    // otherwise it stays zero-initialised.
    e_command_u2u_free_data data{};
    unsigned int status = 0; // status notices
};

// The six arguments of one delivery-control call, in call order; the defaulted equality lets a
// test compare whole records with one EXPECT_EQ.
struct SentControl {
    unsigned int control;
    unsigned char permission;
    unsigned char kind;
    unsigned short a;
    unsigned short b;
    unsigned char encryption;
    bool operator==(const SentControl&) const = default;
};

// Session client double: nothing is sent. Each override below appends to its own list, and the
// test reads the lists through the copying accessors.
class RecordingClientTRV10 : public CVaskProjectionClientTRV10 {
public:
    int U2UCommand(unsigned char flags, unsigned int code, CUserInfo* target) override
    {
        std::lock_guard lock(mutex);
        SentU2U sent;
        sent.flags = flags;
        sent.code = static_cast<int>(code);
        sent.target = target ? target->UniqID : 0;
        u2u.push_back(sent);
        // The manager sees whatever the test put in result, so setting it non-zero makes every
        // user-to-user send look failed.
        return result;
    }
    int U2UCommandNotifyStatus(unsigned char flags, unsigned int status, CUserInfo* target) override
    {
        std::lock_guard lock(mutex);
        SentU2U sent;
        sent.flags = flags;
        sent.code = -3;
        sent.status = status;
        sent.target = target ? target->UniqID : 0;
        u2u.push_back(sent);
        return result;
    }
    int U2UCommandFreeFormat(unsigned char flags, e_command_u2u_free_data* data, CUserInfo* target,
                             unsigned char*, int, _e_U2U_COMMAND_TARGET selection) override
    {
        std::lock_guard lock(mutex);
        SentU2U sent;
        sent.flags = flags;
        sent.code = -1;
        sent.target = target ? target->UniqID : 0;
        sent.selection = selection;
        if (data)
            sent.data = *data;
        u2u.push_back(sent);
        return result;
    }
    // Stored as (sequence, block) pairs and always answered with 0, whatever result holds.
    int SendGetDeliveryDataCommand(unsigned int sequence, unsigned int block) override
    {
        std::lock_guard lock(mutex);
        resends.emplace_back(sequence, block);
        return 0;
    }
    int SendControlDeliveryCommand(unsigned int control, unsigned char permission, unsigned char kind,
                                   unsigned short a, unsigned short b, unsigned char encryption) override
    {
        std::lock_guard lock(mutex);
        controls.push_back({control, permission, kind, a, b, encryption});
        return result;
    }
    // Stored as (terminate, onlyWhenMaster) pairs; always answers 0.
    int DisconnectProjector(bool terminate, bool onlyWhenMaster) override
    {
        std::lock_guard lock(mutex);
        disconnects.emplace_back(terminate, onlyWhenMaster);
        return 0;
    }
    // Returns a copy taken under the lock, so the test can walk it while engine threads go on
    // appending.
    std::vector<SentU2U> U2U()
    {
        std::lock_guard lock(mutex);
        return u2u;
    }
    std::vector<std::pair<unsigned, unsigned>> Resends()
    {
        std::lock_guard lock(mutex);
        return resends;
    }
    std::vector<SentControl> Controls()
    {
        std::lock_guard lock(mutex);
        return controls;
    }
    std::vector<std::pair<bool, bool>> Disconnects()
    {
        std::lock_guard lock(mutex);
        return disconnects;
    }
    // Empties all four lists but leaves result as it is.
    void Clear()
    {
        std::lock_guard lock(mutex);
        u2u.clear();
        resends.clear();
        controls.clear();
        disconnects.clear();
    }

    // Returned by the user-to-user and delivery-control overrides; 0 by default.
    int result = 0;

private:
    std::mutex mutex;
    std::vector<SentU2U> u2u;
    std::vector<std::pair<unsigned, unsigned>> resends;
    std::vector<SentControl> controls;
    std::vector<std::pair<bool, bool>> disconnects;
};

// The uid Session gives this PC; 0x100 is 256, so UserId(kOwn) is named L"user256".
constexpr uint32_t kOwn = 0x100;
constexpr int kMasterId = 3;

inline VASK_USER_ID UserId(uint32_t uid)
{
    VASK_USER_ID user;
    user.uniqueID = uid;
    user.name = L"user" + std::to_wstring(uid);
    return user;
}

// Reads four bytes at offset in host byte order; the caller must make sure offset + 4 does not
// pass the end of bytes.
inline uint32_t Word(const std::vector<unsigned char>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The projector's client hook is protected: reached through a member
// pointer named in a derived class.
struct ClientHookOpener : CProjector {
    // The member pointer's type is a member of CProjector, so it can be applied to any projector,
    // not only to a ClientHookOpener.
    static void Install(CProjector* projector, CVaskProjectionClient* client)
    {
        void (CProjector::*hook)(CVaskProjectionClient*) = &ClientHookOpener::SetVaskProjectionClientForTesting;
        (projector->*hook)(client);
    }
};
inline void InstallClient(CProjector* projector, CVaskProjectionClient* client)
{
    ClientHookOpener::Install(projector, client);
}

// Manager bench with projectors 1, 2 and the master 3. Each has a recording client, held in
// clients by projector id.
class ShareBench : public trv10_test::ManagerBench {
protected:
    void SetUp() override
    {
        ManagerBench::SetUp();
        AddProjector({1, 3});
        AddProjector({2, 4});
        AddProjector({kMasterId, 2});
        // Only projector 3 is master; Master() returns its client.
        Projector(kMasterId)->SetTRV10MasterPrj(true);
        for (int id : {1, 2, kMasterId}) {
            clients[id] = new RecordingClientTRV10();
            InstallClient(Projector(id), clients[id]);
        }
        // Both delivery flags are turned on before any test runs.
        manager->SetSupportRWDImageDeliveryFlg(true);
        manager->SetSupportRWDThumbnailFlg(true);
    }
    RecordingClientTRV10& Master() { return *clients[kMasterId]; }
    CUserInfoList* Users() { return manager->GetUserInfoList(); }

    // This PC and the others; configuration 2 (collaboration), 3 (moderated
    // by `moderator`) or 4 (moderated by this PC).
    void Session(const std::vector<uint32_t>& others, int configuration, uint32_t moderator = 0)
    {
        // The user list stays locked for the whole setup, so engine threads never see it half
        // built.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfo own;
        own.UniqID = kOwn;
        own.name = L"me";
        // ASSERT in a void function returns at once, so a failure here skips the list and the
        // mode.
        ASSERT_TRUE(Users()->SetUserInfoMySelf(own));
        VASK_USER_ID_LIST all = {UserId(kOwn)};
        for (uint32_t uid : others)
            all.push_back(UserId(uid));
        Users()->UpdateUserList(&all);
        // Only the general branch uses chosen. For configuration 2 or 4 the moderator argument is
        // ignored, and any other value takes the general branch; the assertion below then checks
        // that the list reports the configuration that was asked for.
        const VASK_USER_ID chosen = UserId(moderator);
        bool changed = false;
        bool added = false;
        if (configuration == 2)
            Users()->SetProjectionMode(VASK_MDR_CONTROL_COLLAB, nullptr, &changed, &added);
        else if (configuration == 4)
            Users()->SetProjectionMode(VASK_MDR_CONTROL_ADMIN, nullptr, &changed, &added);
        else
            Users()->SetProjectionMode(VASK_MDR_CONTROL_GENERAL, &chosen, &changed, &added);
        ASSERT_EQ(Users()->GetProjectionConfiguration(), configuration);
    }
    CUserInfo* User(uint32_t uid)
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        // Looks the user up under the user-list lock.
        return Users()->GetUserInfoByUniqeID(uid);
    }
    // The clock counts microseconds, so Advance(50) moves it by 50000.
    void Advance(uint64_t ms) { clock.Advance(ms * 1000); }

    // Installed from the fixture's start; the base owns it, so it goes after
    // the manager and every thread that read it.
    lumora::platform::ManualClock& clock = engineClock.Install<lumora::platform::ManualClock>(true);
    // Indexed by projector id 1 to 3; slot 0 stays null.
    RecordingClientTRV10* clients[4] = {};
};

} // namespace trv10_share_test
