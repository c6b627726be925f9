// The runner: owns the Qt application and the root window, marks the
// application as running, answers the application's message channels in
// process, routes SIGTERM, SIGINT and SIGHUP into the application's exit
// request, runs the exit sequence when the X server goes away, and hands
// over to the application library.
#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "Platform/Display/X11Connection.h"
#include "Platform/System/ApplicationRegistry.h"
#include "app/qor_app/AppEntry.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/runner/RunnerChannels.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    const int saved = errno;
    [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// The signals reach the UI thread through a pipe: only write() runs in the
// handler; the exit request runs on the Qt loop.
std::unique_ptr<QSocketNotifier> RouteSignalsToExitRequest()
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Corvane Lumora: signal pipe");
        return nullptr;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, []() {
        unsigned char bytes[16];
        while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        lumora::app::RequestExit();
    });
    return notifier;
}

// ---- The X server goes away (a logout ends it).
//
// Qt's X11 platform then warns "The X11 connection broke" on the UI thread
// and calls exit(1) right after, from inside its event loop, which never
// turns again; the static destructors would run under the engine's threads.
// No signal comes before: the warning is the last moment, and Qt's message
// handler (process-wide, hence the two variables below) sees it first. Once
// the toolkit's own xcb connection has failed, the handler runs the exit
// sequence without the loop and ends the process itself: the engine has
// ended and its threads are joined before any static destructor runs.

// The application ends within ten seconds of losing its display. Without a
// connection the sequence takes a fraction of a second; connected, it soon
// waits for a timer that cannot fire without the loop, and after this limit
// the engine is released directly (some four seconds, the engine's own).
constexpr std::chrono::milliseconds kExitWithoutDisplayLimit{2000};
// The status of an exit after the display went away, as the toolkit's.
constexpr int kDisplayLostStatus = 1;

QtMessageHandler g_nextMessageHandler = nullptr; // set before any thread runs
std::atomic<bool> g_exitingWithoutDisplay{false};

bool ToolkitDisplayLost()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && lumora::platform::x11::XcbConnectionFailed(x11->connection());
}

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_nextMessageHandler(type, context, text);
    if (type == QtDebugMsg || type == QtInfoMsg || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread() || !ToolkitDisplayLost() ||
        g_exitingWithoutDisplay.exchange(true))
        return;
    lumora::app::RunExitSequenceWithoutEventLoop(kExitWithoutDisplayLimit);
    std::fflush(nullptr);
    std::exit(kDisplayLostStatus);
}

class QuitToExitRequest : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            lumora::app::RequestExit();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    g_nextMessageHandler = qInstallMessageHandler(OnToolkitMessage);
    application.setApplicationName("Corvane Lumora");
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--verbose") == 0)
            lumora::app::SetLogLevel(lumora::app::LogLevel::verbose);
    auto signalNotifier = RouteSignalsToExitRequest();

    std::unique_ptr<lumora::platform::ApplicationRegistration> registration;
    try {
        registration = lumora::platform::CurrentApplicationRegistry().Register("com.corvane.projector.lumora");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Corvane Lumora: cannot register as running: %s\n", error.what());
    }

    QWidget rootWindow;
    // Every quit (the last window closed while not resident, the platform)
    // becomes the application's exit request, which ends the process with
    // QCoreApplication::exit once its exit sequence has run.
    QuitToExitRequest quitFilter;
    application.installEventFilter(&quitFilter);
    auto host = std::make_shared<lumora::runner::RunnerChannelHost>(&rootWindow);
    lumora::app::InstallMethodChannelHost(host);
    lumora::app::EndAtOnceOnExitWhileTheEngineRuns();
    lumora::app::StartApplication(rootWindow);
    int result = application.exec();
    lumora::app::InstallMethodChannelHost(nullptr);
    qInstallMessageHandler(g_nextMessageHandler);
    return result;
}
