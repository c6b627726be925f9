#pragma once
// Fakes and helpers of the drawing-data, save-folder and analytics tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/Gateway/Qdf2Converter.h"
#include "app/qor_app/Model/Gateway/Qdf2Receiver.h"
#include "app/qor_app/Model/Gateway/StorageCheck.h"
#include "app/qor_app/Model/Driver/PlistIO.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/AppException.h"
#include "support/WaitUntil.h"

namespace lumora::test {

// Runs the UI thread's event loop until `done` holds or `limit` passes.
inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    return WaitUntil(done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

inline void SpinFor(std::chrono::milliseconds span)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// An in-memory preference store that can fail chosen keys.
class MemoryPersistence : public lumora::app::PersistenceServiceIF {
public:
    std::map<std::string, int64_t> ints;
    std::map<std::string, std::string> texts;
    std::vector<std::string> writes;
    std::set<std::string> failingKeys;

    lumora::app::Task<void> saveIntDataLocal(std::string key, int64_t value) override
    {
        writes.push_back(key + "=" + std::to_string(value));
        if (failingKeys.count(key))
            throw lumora::app::AppException("plist write Exception: plist writing failed");
        ints[key] = value;
        co_return;
    }
    lumora::app::Task<void> saveStrDataLocal(std::string key, std::string value) override
    {
        writes.push_back(key + "=" + value);
        if (failingKeys.count(key))
            throw lumora::app::AppException("plist write Exception: plist writing failed");
        texts[key] = value;
        co_return;
    }
    lumora::app::Task<int64_t> loadIntDataLocal(std::string key) override
    {
        if (failingKeys.count(key) || !ints.count(key))
            throw lumora::app::KeyNotFound();
        co_return ints[key];
    }
    lumora::app::Task<std::string> loadStrDataLocal(std::string key) override
    {
        if (failingKeys.count(key) || !texts.count(key))
            throw lumora::app::KeyNotFound();
        co_return std::string(texts[key]);  // a copy: the promise moves from lvalues
    }
};

class FakeStorageCheck : public lumora::app::StorageCheckIF {
public:
    bool enough = true;
    std::vector<std::string> paths;
    lumora::app::Task<bool> checkStorage(std::string path) override
    {
        paths.push_back(path);
        co_return enough;
    }
};

// Records the converter calls; refuses files whose first byte is 0xFF.
class FakeQdf2Converter : public lumora::app::Qdf2ConverterIF {
public:
    std::vector<std::string> calls;
    int slidesNow = 0;
    bool failConvert = false;
    void init() override
    {
        calls.push_back("init");
        slidesNow = 0;
    }
    lumora::app::Task<void> addSlide(std::vector<uint8_t> bytes) override
    {
        if (!bytes.empty() && bytes[0] == 0xFF) {
            calls.push_back("addSlide(refused)");
            throw lumora::app::AppException("not a drawing file");
        }
        calls.push_back("addSlide");
        ++slidesNow;
        co_return;
    }
    lumora::app::Task<std::vector<uint8_t>> convertToPptx() override
    {
        calls.push_back("convert(" + std::to_string(slidesNow) + ")");
        if (failConvert)
            throw lumora::app::AppException("script failed");
        std::string text = "PPTX:" + std::to_string(slidesNow);
        co_return std::vector<uint8_t>(text.begin(), text.end());
    }
};

// Answers the polling requests from queues; a file is offered while `files`
// is not empty. `onCheck` runs before every check answer. Each entry of
// `checkFailures` answers one check: true fails it, false answers as usual.
// `hangAt` names a request ("check", "download" or "delete") and which one of
// its kind (1 for the first) waits like a silent projector until
// cancelRequests; from then on every request answers as cancelled.
class FakeQdf2Receiver : public lumora::app::Qdf2ReceiverIF {
public:
    std::deque<std::vector<uint8_t>> files;
    std::deque<bool> checkFailures;
    std::vector<std::string> calls;
    std::function<void()> onCheck;
    std::pair<std::string, int> hangAt;
    bool cancelled = false;
    std::optional<lumora::app::Completion<bool>> hanging;

    void init(std::string ipAddr) override { calls.push_back("init(" + ipAddr + ")"); }
    lumora::app::Task<lumora::app::CheckQdf2Response> checkQdf2() override
    {
        auto waiting = cancelledWhile("check");  // a local: GCC 12 loses temporaries of a co_await
        if (co_await waiting)
            co_return lumora::app::CheckQdf2Response::cancelled();
        if (onCheck)
            onCheck();
        const bool fails = !checkFailures.empty() && checkFailures.front();
        if (!checkFailures.empty())
            checkFailures.pop_front();
        if (fails)
            co_return lumora::app::CheckQdf2Response::checkFailed("HTTP Other Error {Connection refused}");
        co_return files.empty() ? lumora::app::CheckQdf2Response::fileNotFound()
                                : lumora::app::CheckQdf2Response::fileExist();
    }
    lumora::app::Task<lumora::app::FileReceivePjResponse> requestQdf2() override
    {
        auto waiting = cancelledWhile("download");  // a local: GCC 12 loses temporaries of a co_await
        if (co_await waiting)
            co_return lumora::app::FileReceivePjResponse::cancelled();
        co_return lumora::app::FileReceivePjResponse::succeeded(files.front());
    }
    lumora::app::Task<lumora::app::FileReceiveResult> notifyReceivedEnd() override
    {
        auto waiting = cancelledWhile("delete");  // a local: GCC 12 loses temporaries of a co_await
        if (co_await waiting)
            co_return lumora::app::FileReceiveResult::failed();  // the file stays on the projector
        files.pop_front();
        co_return lumora::app::FileReceiveResult::succeeded();
    }
    void cancelRequests() override
    {
        calls.push_back("cancel");
        cancelled = true;
        if (auto waiting = std::exchange(hanging, std::nullopt))
            waiting->complete(true);
    }
    void dispose() override { calls.push_back("dispose"); }

private:
    // Records the request; true when it ends as cancelled.
    lumora::app::Task<bool> cancelledWhile(std::string request)
    {
        calls.push_back(request);
        const int nth = static_cast<int>(std::count(calls.begin(), calls.end(), request));
        if (!cancelled && hangAt == std::make_pair(request, nth)) {
            lumora::app::Completion<bool> waiting;
            hanging = waiting;
            co_await waiting;
        }
        co_return cancelled;
    }
};

} // namespace lumora::test
