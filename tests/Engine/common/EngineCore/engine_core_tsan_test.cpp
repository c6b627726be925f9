// Controller events with code -502 posted from the controller's own thread
// while Destroy deletes the network manager: no event may reach a deleted
// half (AddressSanitizer and ThreadSanitizer). Events reach the client with
// no engine lock held, so the client may call the engine back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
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

// The engine made with the doubles given, its client callback and user.
IEngine* StartEngine(_ENGINE_INITINFO& info, EngineClientCallback callback, void* user)
{
    std::memset(&info, 0, sizeof info);
    info.pfnCallback = callback;
    info.pCallbackUser = user;
    IEngine* engine = Engine_CreateIEngineInst();
    EXPECT_EQ(Engine_Initialize(engine, &info), 0);
    return engine;
}

// A controller that keeps the callback it was given, for a test to post with.
class CallbackController : public NiceMock<MockProjectionController> {
public:
    CallbackController()
    {
        ON_CALL(*this, Initialize(_)).WillByDefault(Invoke([this](_TRVENGINE_PRJCTRL_INITINFO* info) {
            callback = info->pCallback;
            context = info->pCallbackContext;
            return 0;
        }));
    }
    int Post(int event) { return callback(context, event, nullptr, 0); }

    ProjectionEngineCallback callback = nullptr;
    void* context = nullptr;
};

struct DestroyingClient {
    static int Callback(int, void*, int, void* user)
    {
        auto* self = static_cast<DestroyingClient*>(user);
        self->destroyed = Engine_Destroy(self->engine);
        return 0;
    }
    IEngine* engine = nullptr;
    int destroyed = -100;
};

TEST(EngineThreads, AClientMayEndTheEngineFromAnEvent)
{
    auto* network = new NiceMock<MockNetworkManager>();
    auto* controller = new CallbackController();
    ScopedHalves halves{network, controller};
    _ENGINE_INITINFO info;
    DestroyingClient client;
    client.engine = StartEngine(info, &DestroyingClient::Callback, &client);
    EXPECT_CALL(*network, Died());
    EXPECT_CALL(*controller, Died());
    // Posted from a thread of its own, as a controller's thread posts.
    ProjectionEngineCallback callback = controller->callback;
    void* context = controller->context;
    std::thread poster([&] { callback(context, 2, nullptr, 0); });
    poster.join();
    EXPECT_EQ(client.destroyed, 0);
    Engine_DeleteIEngineInst(client.engine);
}

struct BlockingClient {
    static int Callback(int, void*, int, void* user)
    {
        auto* self = static_cast<BlockingClient*>(user);
        self->entered.set_value();
        std::unique_lock<std::mutex> lock(self->mutex);
        self->released.wait(lock, [&] { return self->release; });
        return 0;
    }
    std::promise<void> entered;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
};

TEST(EngineThreads, DestroyDeletesAHalfOnlyOnceTheEventsThatTookItHaveReturned)
{
    auto* network = new NiceMock<MockNetworkManager>();
    auto* controller = new CallbackController();
    ScopedHalves halves{network, controller};
    _ENGINE_INITINFO info;
    BlockingClient client;
    IEngine* engine = StartEngine(info, &BlockingClient::Callback, &client);
    std::atomic<bool> networkDied{false};
    ON_CALL(*network, Died()).WillByDefault(Invoke([&] { networkDied = true; }));

    std::thread poster([&] { controller->Post(2); });
    client.entered.get_future().wait();
    std::thread destroyer([&] { EXPECT_EQ(Engine_Destroy(engine), 0); });
    // Destroy may clear the halves but must not delete the one the event
    // holds while the client still runs. (A short look: it can only miss a
    // fault, never fail a sound engine.)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(networkDied.load());
    {
        std::lock_guard<std::mutex> lock(client.mutex);
        client.release = true;
    }
    client.released.notify_all();
    poster.join();
    destroyer.join();
    EXPECT_TRUE(networkDied.load());
    Engine_DeleteIEngineInst(engine);
}

} // namespace
