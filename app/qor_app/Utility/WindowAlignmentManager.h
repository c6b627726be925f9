#pragma once
// Places the application's windows on the screen: the first-run wizard
// centred, the main window in a bottom corner of the visible frame.
#include <string>
#include <vector>

#include <QRect>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"

class QWidget;

namespace lumora::app {

enum class WindowAlignment { center, bottomLeft, bottomRight };

struct ScreenFrames {
    QRect frame;   // the whole screen
    QRect visible; // without panels and docks
};

class LUMORA_EXPORT WindowAlignmentManager {
public:
    // The placement step: a pure function of the screens (in list order), the
    // window's current frame, the alignment, the size and the offset (points
    // upwards). y grows downward.
    static QRect placeWindow(const std::vector<ScreenFrames>& screens, const QRect& window,
                             WindowAlignment alignment, int width, int height, int offset);
    // "he" and "ar" (after mapping deprecated codes: "iw" is "he") give
    // bottom-left, every other language bottom-right.
    static WindowAlignment bodyAlignmentForLanguage(const std::string& languageCode);
    static std::string canonicalLanguageCode(const std::string& languageCode);

    // 650 × 600, centred. Without a window: the application's first top-level window.
    static Task<void> setInitWizardAlignment(QWidget* window = nullptr);
    // 532 × 645 in the corner chosen by the current locale's language, raised by `offset`.
    static Task<void> setAppBodyAlignment(int offset, QWidget* window = nullptr);

    // The current screens, in the platform's order (the primary one first).
    static std::vector<ScreenFrames> currentScreens();

private:
    static void place(QWidget* window, WindowAlignment alignment, int width, int height, int offset);
};

} // namespace lumora::app
