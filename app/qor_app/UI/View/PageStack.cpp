/*
 * Implements the pager. One QVariantAnimation moves m_position between stack positions, and every
 * step or resize calls syncPages. syncPages creates the page widgets in view, destroys the rest
 * and lays them out side by side by their offset from m_position. A pop keeps its entry on the
 * stack until the slide ends, or until the next push or pop cuts it short.
 */
#include "app/qor_app/UI/View/PageStack.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include <QEasingCurve>
#include <QVariantAnimation>

namespace lumora::app {

PageStack::PageStack(QWidget* parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName("PageStack");
    // Ease-in-out: the control points (0.42, 0) and (0.58, 1) end at (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    m_animation->setEasingCurve(curve);
    m_animation->setDuration(slideMilliseconds);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_configuring)
            return; // new start and end values, not a step of the slide
        m_position = value.toDouble();
        syncPages();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this]() {
        // The popped page stays in m_stack during its slide. It is removed only here, once the
        // slide has ended, and listeners hear of the change a second time.
        if (m_pendingPop >= 0) {
            removePendingPop();
            stackChanged();
        }
        // The position now sits exactly on an entry, so only that page is kept.
        syncPages();
    });
}

void PageStack::setPages(std::vector<PageBuilder> pages, int first)
{
    m_pages = std::move(pages);
    // Every live page is destroyed. Builders are run again for the new stack.
    for (auto& [serial, widget] : m_live)
        delete widget;
    m_live.clear();
    // Serials only grow, so pushing the same page index twice gives two entries with two separate
    // widgets in m_live.
    m_stack = {Entry{first, m_nextSerial++}};
    m_position = 0;
    syncPages();
}

std::vector<int> PageStack::stack() const
{
    std::vector<int> pages;
    for (const Entry& entry : m_stack)
        pages.push_back(entry.page);
    return pages;
}

void PageStack::pushPage(int index)
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        throw std::out_of_range("pushPage: no page " + std::to_string(index));
    // A pop still sliding is finished first: its page leaves the stack now.
    removePendingPop();
    m_stack.push_back(Entry{index, m_nextSerial++});
    stackChanged();
    animateTo(static_cast<int>(m_stack.size()) - 1);
}

void PageStack::popPage()
{
    if (m_stack.size() < 2)
        return; // the first page is never removed
    removePendingPop();
    // Finishing a pending pop may already have shrunk the stack to its first page, so the size is
    // checked again.
    if (m_stack.size() < 2)
        return;
    m_pendingPop = m_stack.back().serial;
    stackChanged();
    // The slide goes to the entry below the top. The top entry itself is removed by the finished
    // handler.
    animateTo(static_cast<int>(m_stack.size()) - 2);
}

void PageStack::removePendingPop()
{
    if (m_pendingPop < 0)
        return;
    if (!m_stack.empty() && m_stack.back().serial == m_pendingPop)
        m_stack.pop_back();
    m_pendingPop = -1;
    // This keeps the position inside the shorter stack. For example, with three entries sliding
    // back from 2.0 to 1.0, removing the top leaves two entries, so a position of 1.4 becomes 1.0.
    m_position = std::min(m_position, static_cast<double>(m_stack.size() - 1));
}

void PageStack::animateTo(int stackPosition)
{
    // A running slide is replaced by one from where the pager stands now.
    m_configuring = true;
    m_animation->stop();
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(static_cast<double>(stackPosition));
    m_configuring = false;
    m_animation->start();
    syncPages();
}

QWidget* PageStack::pageAt(int stackPosition) const
{
    if (stackPosition < 0 || stackPosition >= static_cast<int>(m_stack.size()))
        return nullptr;
    auto found = m_live.find(m_stack[stackPosition].serial);
    return found == m_live.end() ? nullptr : found->second;
}

void PageStack::resizeEvent(QResizeEvent*) { syncPages(); }

void PageStack::syncPages()
{
    std::set<int> visible;
    const int count = static_cast<int>(m_stack.size());
    constexpr double epsilon = 1e-9;
    // The epsilon absorbs rounding in animated values. At 0.9999999999 only page 1 is in view; at
    // 1.3 both page 1 and page 2 are.
    const int low = static_cast<int>(std::floor(m_position + epsilon));
    const int high = static_cast<int>(std::ceil(m_position - epsilon));
    for (int at = std::max(0, low); at <= std::min(count - 1, high); ++at)
        visible.insert(at);
    // Pages that left the view completely end.
    for (auto it = m_live.begin(); it != m_live.end();) {
        bool keep = false;
        for (int at : visible)
            keep = keep || m_stack[at].serial == it->first;
        if (keep) {
            ++it;
        } else {
            delete it->second;
            it = m_live.erase(it);
        }
    }
    // Pages that come into view start afresh.
    for (int at : visible) {
        const Entry& entry = m_stack[at];
        // operator[] inserts a null slot for a serial not yet live. That null is what triggers the
        // build.
        QWidget*& widget = m_live[entry.serial];
        if (!widget) {
            widget = m_pages[entry.page]();
            widget->setParent(this);
            widget->show();
        }
        // Offset by distance from the position. With width 400 and position 0.25, stack position 1
        // lands at x = 300 and position 0 at x = -100.
        const int x = static_cast<int>(std::lround((at - m_position) * width()));
        widget->setGeometry(x, 0, width(), height());
    }
}

void PageStack::stackChanged()
{
    if (m_onStackChanged)
        m_onStackChanged();
}

} // namespace lumora::app
