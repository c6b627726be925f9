// Test main of the application tests: one QApplication for the tasks, timers
// and widgets, on Qt's offscreen platform. (Under an X server, the keyboard
// library the xcb platform loads reads past a string that AddressSanitizer's
// strict string checks catch; nothing here needs a real X connection.)
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
