/*
 * Helpers and fakes for the window tests. ProcessEvents drains the Qt event queue, and PixelOf
 * samples a widget's rendered colour. FakeAppInitializeUseCase gives fixed start-up answers and
 * records only saveCurrentAppVersion. FakeWindowService logs every window call, keeps a minimized
 * flag and holds the readiness callback until the test fires it. RecordingRoutines writes into a
 * vector that the test owns, so entries from several objects interleave in one order.
 * ObservableWizards notifies its subscribers whenever publish replaces the state.
 */
#pragma once
// Fakes for the window tests: the app-initialize use case, the window
// service, the main window's routines and an observable wizard view model.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/WindowService.h"
#include "app/qor_app/UI/ViewModel/AppStartViewModels.h"
#include "support/Fakes.h"

namespace lumora::test {

// Runs several rounds because an event handled in one round may post another event that only runs
// in the next.
inline void ProcessEvents(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The colour of one pixel of a widget's grab, as 0xAARRGGBB.
inline uint32_t PixelOf(QWidget& widget, int x, int y)
{
    // Renders the widget into a pixmap and reads one pixel. For example, opaque red reads as
    // 0xFFFF0000.
    return widget.grab().toImage().pixelColor(x, y).rgba();
}

class FakeAppInitializeUseCase : public lumora::app::AppInitializeUseCaseIF, public CallRecorder {
public:
    lumora::app::Task<bool> checkPrivacyStatement() override { co_return false; }
    lumora::app::Task<bool> checkUsageSurveyAnswered() override { co_return true; }
    lumora::app::Task<bool> checkSaveFolderPath() override { co_return true; }
    lumora::app::Task<bool> getUsageSurveyParam() override { co_return false; }
    lumora::app::Task<void> savePrivacyStatementVer() override { co_return; }
    lumora::app::Task<void> saveUsageSurverAnsweredVer() override { co_return; }
    lumora::app::Task<void> saveUsageSurveyAnsweredParam(bool) override { co_return; }
    lumora::app::Task<void> saveIsResident(bool) override { co_return; }
    lumora::app::Task<void> saveSaveFolderPath(std::string) override { co_return; }
    lumora::app::Task<void> saveCurrentAppVersion(std::string version) override
    {
        record("saveCurrentAppVersion(" + version + ")");
        co_return;
    }
};

class FakeWindowService : public lumora::app::AppWindowServiceIF, public CallRecorder {
public:
    bool minimized = false;
    std::function<void()> pendingReady;
    // Formats a size as width x height, for example "800x600".
    static std::string SizeText(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }
    void setMinimumSize(QSize s) override { record("setMinimumSize(" + SizeText(s) + ")"); }
    void setMaximumSize(QSize s) override { record("setMaximumSize(" + SizeText(s) + ")"); }
    void setSize(QSize s) override { record("setSize(" + SizeText(s) + ")"); }
    void setTitle(const QString& t) override { record("setTitle(" + t.toStdString() + ")"); }
    void show() override { record("show()"); }
    void minimize() override
    {
        record("minimize()");
        minimized = true;
    }
    bool isMinimized() const override { return minimized; }
    void setTransparentEffect() override { record("setTransparentEffect()"); }
    // Stores the callback without calling it, replacing any earlier one. The test calls
    // pendingReady to act as the moment the window becomes ready.
    void whenReady(std::function<void()> ready) override
    {
        record("whenReady()");
        pendingReady = std::move(ready);
    }
    lumora::app::Task<void> placeAppBody(int offset) override
    {
        record("placeAppBody(" + std::to_string(offset) + ")");
        co_return;
    }
};

// Records the routines' calls; the exit sequence waits for `exitGate` when
// one is set, then disposes the connection manager.
class RecordingRoutines : public lumora::app::MainWindowRoutinesIF {
public:
    // Keeps a reference to the log, so the vector must outlive this object.
    explicit RecordingRoutines(std::vector<std::string>& log) : m_log(log) {}
    std::optional<lumora::app::Completion<bool>> exitGate;
    // Points at the last window passed to startMainWindow; the window is not owned here.
    lumora::app::AppWindowServiceIF* lastWindow = nullptr;

    lumora::app::Task<void> startMainWindow(lumora::app::AppWindowServiceIF& window, bool isWizardShown) override
    {
        lastWindow = &window;
        m_log.push_back(std::string("startMainWindow(") + (isWizardShown ? "true" : "false") + ")");
        co_return;
    }
    lumora::app::Task<void> runExitSequence(lumora::app::ConnectionManagerIF& manager) override
    {
        m_log.push_back("runExitSequence:start");
        // While the gate is set and still open, the log shows "runExitSequence:start" without
        // "end". This lets a test check what happens during the exit sequence.
        if (exitGate) {
            auto gate = *exitGate;
            co_await gate;
        }
        // dispose is awaited before the end entry, so "runExitSequence:end" appears only after the
        // connection manager was asked to dispose.
        co_await manager.dispose();
        m_log.push_back("runExitSequence:end");
    }

private:
    std::vector<std::string>& m_log;
};

// A wizard view model whose state changes are told to AppView.
class ObservableWizards : public FakeWizardsViewModel {
public:
    // Watchers are kept with ids that never repeat, so removing one id never removes a later
    // watcher.
    std::vector<std::pair<int, std::function<void()>>> watchers;
    int next = 0;
    void publish(lumora::app::WizardsState value)
    {
        state = value;
        // Iterates over a copy, so a watcher that subscribes or unsubscribes while being notified
        // does not break the loop. A watcher removed in the middle of a round still runs in that
        // round.
        auto copy = watchers;
        for (auto& [id, watcher] : copy)
            watcher();
    }
    lumora::app::Subscription watch(std::function<void()> changed)
    {
        const int id = next++;
        watchers.emplace_back(id, std::move(changed));
        // The returned subscription erases its own entry by id. It captures this, so the view
        // model must outlive every subscription it hands out.
        return lumora::app::Subscription([this, id]() {
            std::erase_if(watchers, [id](const auto& entry) { return entry.first == id; });
        });
    }
};

} // namespace lumora::test
