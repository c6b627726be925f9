/*
 * Positions windows at a corner or the centre of a screen, with the alignment chosen from the
 * locale's language. placeWindow() is a pure calculation over screen rectangles, and
 * currentScreens() supplies those rectangles from Qt with the primary screen first. place()
 * applies both to a widget, and the two Task methods fix the wizard and body sizes. The offset
 * raises the result by that many pixels.
 */
#include "app/qor_app/Utility/WindowAlignmentManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QWidget>

namespace lumora::app {

QRect WindowAlignmentManager::placeWindow(const std::vector<ScreenFrames>& screens, const QRect& window,
                                          WindowAlignment alignment, int width, int height, int offset)
{
    // Without screens the window keeps its position, raised by the offset, and takes the requested
    // size.
    if (screens.empty())
        return QRect(window.x(), window.y() - offset, width, height);
    // When the window lies wholly inside no screen frame, the first screen is used, which from
    // currentScreens() is the primary one; a window spanning two screens therefore lands on the
    // primary screen.
    const ScreenFrames* chosen = &screens.front();
    for (const auto& screen : screens) {
        const QRect& s = screen.frame;
        // Edges as coordinates: right = x + width, bottom = y + height.
        if (window.x() >= s.x() && window.x() + window.width() <= s.x() + s.width() && window.y() >= s.y() &&
            window.y() + window.height() <= s.y() + s.height()) {
            chosen = &screen;
            break;
        }
    }
    // Placement uses the visible area, while the containment test above uses the full frame.
    const QRect& v = chosen->visible;
    int x = 0, y = 0;
    switch (alignment) {
    case WindowAlignment::bottomRight:
        // Example: a visible area at 0,25 of size 1440x875 and a 532x645 window give x = 908 and y
        // = 255.
        x = v.x() + v.width() - width;
        y = v.y() + v.height() - height;
        break;
    case WindowAlignment::bottomLeft:
        x = v.x();
        y = v.y() + v.height() - height;
        break;
    case WindowAlignment::center:
        // Integer halving: a 650-wide window on a 1441-wide area starts 395 pixels in, and the odd
        // pixel is dropped.
        x = v.x() + (v.width() - width) / 2;
        y = v.y() + (v.height() - height) / 2;
        break;
    }
    // The offset is subtracted, so a positive offset moves the window up.
    return QRect(x, y - offset, width, height);
}

std::string WindowAlignmentManager::canonicalLanguageCode(const std::string& code)
{
    // The standard mapping of deprecated language codes.
    if (code == "iw")
        return "he";
    if (code == "in")
        return "id";
    if (code == "ji")
        return "yi";
    if (code == "jw")
        return "jv";
    if (code == "mo")
        return "ro";
    return code;
}

WindowAlignment WindowAlignmentManager::bodyAlignmentForLanguage(const std::string& languageCode)
{
    const std::string code = canonicalLanguageCode(languageCode);
    // Hebrew and Arabic put the body at the bottom left, including the old code "iw" once mapped
    // to "he"; every other language puts it at the bottom right.
    return code == "he" || code == "ar" ? WindowAlignment::bottomLeft : WindowAlignment::bottomRight;
}

std::vector<ScreenFrames> WindowAlignmentManager::currentScreens()
{
    std::vector<ScreenFrames> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.push_back({primary->geometry(), primary->availableGeometry()});
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return screens;
}

void WindowAlignmentManager::place(QWidget* window, WindowAlignment alignment, int width, int height, int offset)
{
    // A null window falls back to the first top-level widget; when there is none, nothing happens.
    if (!window) {
        const auto windows = QApplication::topLevelWidgets();
        if (windows.isEmpty())
            return;
        window = windows.front();
    }
    // The screen test uses the frame geometry, so it covers the decorated window, while resize()
    // below sets the widget to the requested size.
    const QRect target = placeWindow(currentScreens(), window->frameGeometry(), alignment, width, height, offset);
    window->resize(width, height);
    window->move(target.topLeft());
}

Task<void> WindowAlignmentManager::setInitWizardAlignment(QWidget* window)
{
    place(window, WindowAlignment::center, 650, 600, 0);
    co_return;
}

Task<void> WindowAlignmentManager::setAppBodyAlignment(int offset, QWidget* window)
{
    // Takes the language part of the locale name: "he_IL" gives "he".
    const std::string language = QLocale().name().section('_', 0, 0).toStdString();
    place(window, bodyAlignmentForLanguage(language), 532, 645, offset);
    co_return;
}

} // namespace lumora::app
