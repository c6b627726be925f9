#pragma once
// The main window's pager: the pages of the stack side by side, one per full
// width, moved only by pushPage and popPage with a 450 ms slide on the cubic
// curve (0.42, 0, 0.58, 1). A page exists only while it is in view: it is
// made when it comes into view and destroyed once it has left it completely,
// so every page starts afresh each time it is shown.
#include <functional>
#include <map>
#include <vector>

#include <QWidget>

#include "Base/LumoraExport.h"

class QVariantAnimation;

namespace lumora::app {

class LUMORA_EXPORT PageStack : public QWidget {
public:
    static constexpr int slideMilliseconds = 450;
    using PageBuilder = std::function<QWidget*()>;

    explicit PageStack(QWidget* parent = nullptr);

    // The page list (built once) and the stack [first].
    void setPages(std::vector<PageBuilder> pages, int first = 0);
    // Puts page `index` of the list on top and slides to it.
    void pushPage(int index);
    // Slides back to the page below the top, then removes the top.
    void popPage();

    // The page-list indices of the stack, bottom first.
    std::vector<int> stack() const;
    // The pager's position in pages (0 = first stack entry fully shown).
    double position() const { return m_position; }
    // The running (or last) slide; tests pause it and set its time.
    QVariantAnimation* animation() const { return m_animation; }
    // The page widget of a stack position, or null when it is not in view.
    QWidget* pageAt(int stackPosition) const;
    // Called after every change of the stack.
    void setOnStackChanged(std::function<void()> callback) { m_onStackChanged = std::move(callback); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        int page;
        int serial;
    };
    void animateTo(int stackPosition);
    void removePendingPop();
    void syncPages();
    void stackChanged();

    std::vector<PageBuilder> m_pages;
    std::vector<Entry> m_stack;
    int m_nextSerial = 0;
    int m_pendingPop = -1; // serial of the entry a pop removes when its slide ends
    double m_position = 0;
    bool m_configuring = false;
    QVariantAnimation* m_animation;
    std::map<int, QWidget*> m_live; // serial -> page widget
    std::function<void()> m_onStackChanged;
};

} // namespace lumora::app
