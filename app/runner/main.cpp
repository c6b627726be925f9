// The runner: owns the Qt application and the root window, marks the
// application as running, answers the application's message channels in
// process and hands over to the application library.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "Platform/System/ApplicationRegistry.h"
#include "app/qor_app/AppEntry.h"
#include "app/runner/RunnerChannels.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setApplicationName("Corvane Lumora");

    std::unique_ptr<lumora::platform::ApplicationRegistration> registration;
    try {
        registration = lumora::platform::CurrentApplicationRegistry().Register("com.corvane.projector.lumora");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Corvane Lumora: cannot register as running: %s\n", error.what());
    }

    QWidget rootWindow;
    auto host = std::make_shared<lumora::runner::RunnerChannelHost>(&rootWindow);
    lumora::app::InstallMethodChannelHost(host);
    lumora::app::StartApplication(rootWindow);
    int result = application.exec();
    lumora::app::InstallMethodChannelHost(nullptr);
    return result;
}
