// The part of the projection controller that projectors and managers use:
// the notice funnel to the engine callback, the dongle kinds and the client
// identifier.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Mac/CommonMac/CHttpCommunicationMgr.h"
#include "Engine/common/CProjectionController.h"

namespace {

// One call of the engine callback as Record saw it: the context, the code, the data pointer and
// the size.
struct Notice {
    void* context;
    int code;
    void* data;
    int size;
};

// Record is a plain function with no captures, so it reaches the test's vector through this
// pointer, which the test sets before use and clears at the end.
std::vector<Notice>* g_notices = nullptr;

int32_t Record(void* context, int code, void* data, int size)
{
    g_notices->push_back({context, code, data, size});
    // Code 99 answers -7 and every other code 0, so the test can tell that the callback's own
    // result comes back to the caller.
    return code == 99 ? -7 : 0;
}

TEST(ProjectionController, NoticeFunnelReachesTheEngineCallback)
{
    std::vector<Notice> notices;
    g_notices = &notices;
    CProjectionController controller;
    int payload = 5;
    // With no callback set, the controller answers -5 and records nothing.
    EXPECT_EQ(controller.CallbackMessage(2, &payload, 4), -5) << "no callback yet";
    EXPECT_TRUE(notices.empty());

    int context = 0;
    controller.SetEngineCallback(Record, &context);
    EXPECT_EQ(controller.CallbackMessage(14, nullptr, 0), 0);
    EXPECT_EQ(controller.CallbackMessage(99, &payload, 4), -7) << "the callback's result comes back";
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].context, &context);
    EXPECT_EQ(notices[0].code, 14);
    EXPECT_NE(notices[0].data, nullptr) << "the controller posts its own record for notice 14";
    EXPECT_EQ(notices[0].size, 1112);
    EXPECT_EQ(notices[1].data, &payload);
    EXPECT_EQ(notices[1].size, 4);

    // Clearing the callback with nullptr brings back the -5 answer, and the count of recorded
    // notices stays at two.
    controller.SetEngineCallback(nullptr, nullptr);
    EXPECT_EQ(controller.CallbackMessage(2, nullptr, 0), -5);
    EXPECT_EQ(notices.size(), 2u);
    g_notices = nullptr;
}

TEST(ProjectionController, DongleKinds)
{
    const struct {
        int kind;
        bool dongle;
    } cases[] = {{0, false}, {1, false}, {3, true}, {4, true}, {5, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CProjectionController controller;
        controller.SetConnectKind(c.kind);
        EXPECT_EQ(controller.IsMartenMode(), c.dongle);
    }
}

TEST(ProjectionController, ClientIdentifierFillsEightBytes)
{
    CProjectionController controller;
    char version[8];
    // The buffer is filled with 'x' first, so a 0 in its first byte shows that GetAppVersionInfo
    // wrote it.
    std::memset(version, 'x', sizeof version);
    controller.GetAppVersionInfo(version);
    EXPECT_EQ(version[0], 0);

    controller.SetClientIdentifier("TQLS100");
    controller.GetAppVersionInfo(version);
    // Comparing 8 bytes also checks the terminator after the seven characters.
    EXPECT_EQ(std::memcmp(version, "TQLS100", 8), 0);

    controller.SetClientIdentifier("ABCDEFGHIJ");
    controller.GetAppVersionInfo(version);
    EXPECT_EQ(std::memcmp(version, "ABCDEFG", 8), 0) << "at most 7 characters and the terminator";
}

TEST(ProjectionController, AnswersBeforeInitialize)
{
    CProjectionController controller;
    ISessionController& owner = controller;
    EXPECT_NE(owner.GetWebRTCWrapper(), nullptr) << "the controller's own wrapper";
    EXPECT_TRUE(owner.IsWebRTCAudioTransfer()) << "all three inputs start true";
    EXPECT_EQ(controller.GetMartenDongle(), nullptr);
    EXPECT_FALSE(controller.IsInstallLess());
    EXPECT_EQ(controller.GetInitialProjectionStatus(), 1);
    controller.UpdateWebRTCAudioTransferPj(true);
    EXPECT_TRUE(controller.GetWebRTCAudioTransferPj());
    EXPECT_EQ(controller.SetTransferThumbnailInfo(nullptr),
              controller.GetAttachManager().SetTransferThumbnailInfo(nullptr))
        << "forwarded to the attach manager";
}

TEST(ProjectionController, ProjectorLogsAreQueuedOnTheUploader)
{
    CProjectionController controller;
    unsigned char log[4] = {0x1F, 0x8B, 0x08, 0x00};
    EXPECT_EQ(controller.SendProjectorStatusLog(log, 4), 0);
    EXPECT_EQ(controller.SendProjectorConfigLog(log, 4), 0);
    // A size of -1 is refused with -1002, while the calls with size 4 are accepted.
    EXPECT_EQ(controller.SendProjectorConfigLog(log, -1), -1002) << "refused by the uploader";
}

} // namespace
