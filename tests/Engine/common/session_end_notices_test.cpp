// The session's end record: which close goes up, with which cause, when a
// loss, the user's disconnect, the servers' end and a new session meet; and
// the older generation's projector, whose failed sends stop counting once the
// user's disconnect began.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CProjectorManagerTRV.h"
#include "Engine/common/CProjectorTRV.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/SessionEndNotices.h"

namespace {

constexpr SessionEndCause kLost{-406, 97, 13};
constexpr SessionEndCause kServersResult{-406, 97, 11};

struct Closes {
    std::vector<SessionEndCause> posted;
    SessionEndNotices notices{[this](const SessionEndCause& cause) { posted.push_back(cause); }};
};

MATCHER_P(IsCause, cause, "")
{
    return arg.code == cause.code && arg.category == cause.category && arg.cause == cause.cause;
}

// A loss of one session is still on its way (its close held for it) when the
// next session begins: the loss still posts that close, once, and the new
// session's end is its own.
TEST(SessionEndNotices, ANewSessionKeepsTheCloseHeldForALossOnItsWay)
{
    Closes closes;
    {
        SessionEndNotices::LossNotice loss(&closes.notices, kLost);
        ASSERT_TRUE(loss.MayPost());
        closes.notices.ServersEnded(SessionEndCause{});
        EXPECT_TRUE(closes.posted.empty()) << "the close overtook the loss's notice";
        closes.notices.Reset();
        EXPECT_TRUE(closes.notices.IsTelling()) << "the earlier session's end is still being told";
    }
    ASSERT_EQ(closes.posted.size(), 1u) << "the held close was dropped by the new session";
    EXPECT_THAT(closes.posted[0], IsCause(kLost));
    EXPECT_FALSE(closes.notices.IsTelling());

    closes.notices.ServersEnded(kServersResult);
    ASSERT_EQ(closes.posted.size(), 2u);
    EXPECT_THAT(closes.posted[1], IsCause(kServersResult));
}

// Whichever of the user's disconnect and a loss is recorded first is the
// session's cause; a loss after the user's disconnect is not told at all.
TEST(SessionEndNotices, TheFirstOfTheUsersDisconnectAndALossIsTheCause)
{
    struct Case {
        const char* name;
        bool userFirst;
        bool lossTold;
        SessionEndCause closeCause;
    };
    const Case cases[] = {
        {"the user disconnects, then a send fails", true, false, SessionEndCause{}},
        {"a projector is lost, then the user disconnects", false, true, kLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Closes closes;
        std::optional<SessionEndNotices::LossNotice> loss;
        if (c.userFirst)
            closes.notices.RecordUserDisconnect();
        loss.emplace(&closes.notices, kLost);
        if (!c.userFirst)
            closes.notices.RecordUserDisconnect();
        EXPECT_EQ(loss->MayPost(), c.lossTold);
        EXPECT_EQ(closes.notices.EndsByUser(), c.userFirst);
        closes.notices.ServersEnded(kServersResult);
        loss.reset();
        ASSERT_EQ(closes.posted.size(), 1u);
        EXPECT_THAT(closes.posted[0], IsCause(c.closeCause));
        EXPECT_FALSE(closes.notices.IsTelling());
    }
}

// An older-generation projector of a manager, over a session client whose
// picture channel is up.
class PictureChannelClient : public CVaskProjectionClientTRV {
public:
    void PictureChannelUp() { m_bConnectingPconPicture = true; }
};

class ProjectorOfManager : public CProjectorTRV {
public:
    explicit ProjectorOfManager(CProjectorManagerTRV* manager) : CProjectorTRV(manager)
    {
        _CProjectorInfo info;
        info.m_ProjectorID = 5;
        info.m_cLocalIPAddr.SetAddr("127.0.0.1");
        Initialize(&info);
        auto* client = new PictureChannelClient(); // the projector owns it
        SetVaskProjectionClientForTesting(client);
        client->PictureChannelUp();
    }
};

// A send the user's disconnect aborts fails as a matter of course: the
// projector neither pauses for it nor reports it as the session's end.
TEST(SessionEndNotices, ASendFailingAfterTheUsersDisconnectIsNotReported)
{
    CProjectorManagerTRV manager;
    ProjectorOfManager projector(&manager);
    EXPECT_TRUE(projector.VerifyPconError(false)) << "a failed send of a session that runs is reported";
    manager.NoteUserDisconnect();
    EXPECT_FALSE(projector.VerifyPconError(false));
}

} // namespace
