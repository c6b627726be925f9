// The runner: owns the Qt application and the root window, marks the
// application as running, answers the application's message channels in
// process, routes SIGTERM, SIGINT and SIGHUP into the application's exit
// request and hands over to the application library.
#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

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
    lumora::app::StartApplication(rootWindow);
    int result = application.exec();
    lumora::app::InstallMethodChannelHost(nullptr);
    return result;
}
