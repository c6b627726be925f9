#pragma once
// What the logic layer does to the application's main window: restore and
// show it, minimise it, fix its size and title, place its body, and run a
// step once the window is ready. QtAppWindowService acts on a QWidget; the
// window-effect service of other platforms has no counterpart here.
#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

class LUMORA_EXPORT AppWindowService {
public:
    virtual ~AppWindowService();
    virtual void restoreAndShow() = 0;
    virtual void show() = 0;
    virtual void minimize() = 0;
    // Minimum, maximum and current size.
    virtual void setFixedWindowSize(int width, int height) = 0;
    virtual void setTitle(std::string title) = 0;
    virtual Task<void> setAppBodyAlignment(int offset) = 0;
    // Runs `step` once the window is ready (after the current frame).
    virtual void whenReady(std::function<void()> step) = 0;
};

class LUMORA_EXPORT QtAppWindowService final : public AppWindowService {
public:
    explicit QtAppWindowService(QWidget* window) : m_window(window) {}
    void restoreAndShow() override;
    void show() override;
    void minimize() override;
    void setFixedWindowSize(int width, int height) override;
    void setTitle(std::string title) override;
    Task<void> setAppBodyAlignment(int offset) override;
    void whenReady(std::function<void()> step) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace lumora::app
