/*
 * Declares the toolkit implementation of the window services. Each call is handed to the top-level
 * window of a widget, and the transparent-effect request is only recorded in a flag that
 * `transparentEffectRequested` reads back.
 */
#pragma once
// The window services over the toolkit's windows.
#include <functional>
#include <memory>

#include <QPointer>
#include <QSize>
#include <QString>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/ViewModel/AppWindowInterfaces.h"
#include "app/qor_app/Utility/Async.h"

class QWidget;

namespace lumora::app {

// The window services over a QWidget's top-level window.
class LUMORA_EXPORT QtAppWindowService final : public AppWindowServiceIF {
public:
    explicit QtAppWindowService(QWidget* window);
    void setMinimumSize(QSize size) override;
    void setMaximumSize(QSize size) override;
    void setSize(QSize size) override;
    void setTitle(const QString& title) override;
    void show() override;
    void minimize() override;
    bool isMinimized() const override;
    void setTransparentEffect() override;
    void whenReady(std::function<void()> ready) override;
    Task<void> placeAppBody(int offset) override;
    bool transparentEffectRequested() const { return m_transparent; }

private:
    // A guarded pointer, null once the window is destroyed; each method checks it before using the
    // window.
    QPointer<QWidget> m_window;
    bool m_transparent = false;
};

} // namespace lumora::app
