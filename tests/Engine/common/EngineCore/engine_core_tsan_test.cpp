// Controller events with code -502 posted from the controller's own thread
// while Destroy deletes the network manager: no event may reach a deleted
// half (AddressSanitizer and ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "EngineDoubles.h"

using namespace engine_test;
using ::testing::Invoke;

namespace {

// A controller that posts events from its thread until it is deleted.
class PostingController : public NiceMock<MockProjectionController> {
public:
    PostingController()
    {
        ON_CALL(*this, Initialize(_)).WillByDefault(Invoke([this](_TRVENGINE_PRJCTRL_INITINFO* info) {
            callback = info->pCallback;
            context = info->pCallbackContext;
            worker = std::thread([this] { Post(); });
            return 0;
        }));
    }
    ~PostingController() override
    {
        stop = true;
        if (worker.joinable())
            worker.join();
    }
    void Post()
    {
        int32_t record[8] = {};
        record[3] = -502;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < limit) {
            callback(context, posted % 2 ? 2 : 3, record, sizeof record);
            ++posted;
        }
    }

    ProjectionEngineCallback callback = nullptr;
    void* context = nullptr;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
};

class CountingNetworkManager : public NiceMock<MockNetworkManager> {
public:
    CountingNetworkManager()
    {
        ON_CALL(*this, EndSearchProjector()).WillByDefault(Invoke([this] {
            ++ends;
            return 0;
        }));
    }
    std::atomic<int> ends{0};
};

TEST(EngineThreads, ControllerEventsWhileDestroyRuns)
{
    for (int round = 0; round < 5; ++round) {
        auto* network = new CountingNetworkManager();
        auto* controller = new PostingController();
        ScopedHalves halves{network, controller};
        ClientEvents client;
        _ENGINE_INITINFO* info = new _ENGINE_INITINFO();
        std::memset(info, 0, sizeof *info);
        info->pfnCallback = &ClientEvents::Callback;
        info->pCallbackUser = &client;
        IEngine* engine = Engine_CreateIEngineInst();
        ASSERT_EQ(Engine_Initialize(engine, info), 0);
        // Let some events pass through both halves first.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (network->ends.load() < 20 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        EXPECT_GE(network->ends.load(), 20);
        EXPECT_EQ(Engine_Destroy(engine), 0);
        Engine_DeleteIEngineInst(engine);
        delete info;
    }
}

} // namespace
