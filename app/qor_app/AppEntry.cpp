#include "app/qor_app/AppEntry.h"

#include <QWidget>

namespace lumora::app {

void StartApplication(QWidget& rootWindow)
{
    rootWindow.setWindowTitle("Corvane Lumora");
    rootWindow.show();
}

} // namespace lumora::app
