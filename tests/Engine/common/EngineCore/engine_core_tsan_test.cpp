// Controller events with code -502 posted from the controller's own thread
// while Destroy deletes the network manager: no event may reach a deleted
// half (AddressSanitizer and ThreadSanitizer). Events reach the client with
// no engine lock held, so the client may call the engine back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineDoubles.h"
#include "Engine/common/ProjectionControlRecords.h"
#include "support/WaitUntil.h"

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

// ------------------------------------------------------------ disconnects asked from events

// What a session's controller calls did, in order, and on which threads.
class Journal {
public:
    void Note(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    bool Has(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// A client that, like the facade after a failed send, disconnects from
// inside the event.
struct DisconnectingClient {
    static int Callback(int, void*, int, void* user)
    {
        auto* self = static_cast<DisconnectingClient*>(user);
        self->accepted = Engine_DisConnectProjector(self->engine, nullptr, 0);
        return 0;
    }
    IEngine* engine = nullptr;
    std::atomic<int> accepted{-100};
};

// A send thread: raises one event, then ends.
class SendThread {
public:
    explicit SendThread(CallbackController& controller)
        : m_thread([&controller, this] {
              m_id = std::this_thread::get_id();
              controller.Post(2);
              m_ended = true;
          })
    {
    }
    ~SendThread() { m_thread.join(); }
    bool Ended() const { return m_ended.load(); }
    bool IsCallingThread() const { return m_id == std::this_thread::get_id(); }

private:
    std::thread::id m_id;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

TEST(EngineHandOver, ADisconnectAskedFromAnEventWaitsForThatEventsThreadElsewhere)
{
    for (int round = 0; round < 20; ++round) {
        auto* network = new NiceMock<MockNetworkManager>();
        auto* controller = new CallbackController();
        ScopedHalves halves{network, controller};
        _ENGINE_INITINFO info;
        DisconnectingClient client;
        client.engine = StartEngine(info, &DisconnectingClient::Callback, &client);
        Journal journal;
        std::unique_ptr<SendThread> sender;
        std::atomic<bool> senderStarted{false};
        // The controller's disconnect waits for the send thread, as the
        // audio controller waits for its thread to end. On that thread
        // itself the wait could never end: bounded here, so the fault shows
        // as a failure rather than a hang.
        ON_CALL(*controller, DisconnectProjector(nullptr, 0))
            .WillByDefault(Invoke([&](_TRVENGINE_CONNECTPROJLIST*, int) {
                lumora::test::WaitUntil([&] { return senderStarted.load(); }, std::chrono::seconds(10));
                journal.Note(sender->IsCallingThread() ? "on the send thread" : "elsewhere");
                const bool ended = lumora::test::WaitUntil([&] { return sender->Ended(); }, std::chrono::seconds(3));
                journal.Note(ended ? "send thread ended" : "send thread still running");
                return 0;
            }));
        sender = std::make_unique<SendThread>(*controller);
        senderStarted = true;
        ASSERT_TRUE(lumora::test::WaitUntil([&] { return journal.Entries().size() == 2; }, std::chrono::seconds(20)));
        ASSERT_EQ(journal.Entries(), (std::vector<std::string>{"elsewhere", "send thread ended"}));
        EXPECT_EQ(client.accepted.load(), 0);
        sender.reset();
        EXPECT_EQ(Engine_Destroy(client.engine), 0);
        Engine_DeleteIEngineInst(client.engine);
    }
}

TEST(EngineHandOver, TheNextConnectStartsOnlyOnceTheHandedOverDisconnectHasEnded)
{
    auto* network = new NiceMock<MockNetworkManager>();
    auto* controller = new CallbackController();
    ScopedHalves halves{network, controller};
    _ENGINE_INITINFO info;
    DisconnectingClient client;
    client.engine = StartEngine(info, &DisconnectingClient::Callback, &client);
    Journal journal;
    std::atomic<bool> release{false};
    ON_CALL(*controller, DisconnectProjector(nullptr, 0)).WillByDefault(Invoke([&](_TRVENGINE_CONNECTPROJLIST*, int) {
        journal.Note("disconnect begins");
        lumora::test::WaitUntil([&] { return release.load(); }, std::chrono::seconds(20));
        journal.Note("disconnect ends");
        return 0;
    }));
    ON_CALL(*controller, ClearProjectorList()).WillByDefault(Invoke([&] {
        journal.Note("connect clears the projectors");
        return 0;
    }));
    std::thread sender([&] { controller->Post(2); });
    EXPECT_TRUE(lumora::test::WaitUntil([&] { return journal.Has("disconnect begins"); }, std::chrono::seconds(20)));

    std::vector<unsigned char> bytes(ConnectProjListSize(1));
    auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
    list->nApplicationKind = -1;
    list->nCount = 0;
    std::thread connector([&] { Engine_ConnectProjector(client.engine, list, nullptr); });
    // A connect that overlaps the disconnect shows at once; a sound engine
    // is only looked at for this long. (It can miss a fault, never fail a
    // sound engine.)
    lumora::test::WaitUntil([&] { return journal.Has("connect clears the projectors"); },
                            std::chrono::milliseconds(200));
    release = true;
    connector.join();
    sender.join();
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"disconnect begins", "disconnect ends",
                                                           "connect clears the projectors"}));
    EXPECT_EQ(Engine_Destroy(client.engine), 0);
    Engine_DeleteIEngineInst(client.engine);
}

TEST(EngineHandOver, DestroyRunsAHandedOverDisconnectBeforeTheControllerGoes)
{
    for (int round = 0; round < 50; ++round) {
        auto* network = new NiceMock<MockNetworkManager>();
        auto* controller = new CallbackController();
        ScopedHalves halves{network, controller};
        _ENGINE_INITINFO info;
        DisconnectingClient client;
        client.engine = StartEngine(info, &DisconnectingClient::Callback, &client);
        Journal journal;
        ON_CALL(*controller, DisconnectProjector(nullptr, 0))
            .WillByDefault(Invoke([&](_TRVENGINE_CONNECTPROJLIST*, int) {
                journal.Note("disconnect");
                return 0;
            }));
        ON_CALL(*controller, Died()).WillByDefault(Invoke([&] { journal.Note("controller deleted"); }));
        std::thread([&] { controller->Post(2); }).join();
        EXPECT_EQ(Engine_Destroy(client.engine), 0);
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"disconnect", "controller deleted"}));
        Engine_DeleteIEngineInst(client.engine);
    }
}

} // namespace
