/*
 * Keeps the connection history list as one notifier whose state is a vector of rows. Each row
 * holds a history entry, a row index, a list connection state and a message. The sort order puts
 * live rows (connected or disconnecting) first, then pinned rows by pin index, then unpinned rows
 * by entry index. init and pin changes re-sort the rows, while addItem puts the new row on top.
 * Counters give out row and pin indexes, and m_listKey's callbacks tell an animated list where
 * rows went in or out. buildItem wraps the row widget from the registered builder in a box that
 * slides it into view.
 */
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"

#include <QEasingCurve>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace lumora::app {

namespace {

// A function-local static, so one builder is shared by every list state. It stays empty until
// setRowBuilder is called.
ManagedConnectionInfoListState::RowBuilder& RegisteredRowBuilder()
{
    static ManagedConnectionInfoListState::RowBuilder builder;
    return builder;
}

bool IsLive(ConnectionListState state)
{
    // Live rows are shown above every other row.
    return state == ConnectionListState::connected || state == ConnectionListState::disconnecting;
}

} // namespace

const NotifierProvider<ManagedConnectionInfoListState> connectionHistoryListProvider{
    "connectionHistoryListProvider", []() { return std::make_unique<ManagedConnectionInfoListState>(); }};

ManagedConnectionInfoListState::ManagedConnectionInfoListState() : StateNotifier<State>({}) {}

// For example, a connected unpinned row comes before a disconnected pinned one. Between two
// disconnected pinned rows, pin index 0 comes before pin index 2.
bool ManagedConnectionInfoListState::comesBefore(const ManagedConnectionInfo& a, const ManagedConnectionInfo& b)
{
    const bool liveA = IsLive(a.connectionState);
    const bool liveB = IsLive(b.connectionState);
    if (liveA != liveB)
        return liveA;
    const auto& ea = a.connectionHistoryInfo;
    const auto& eb = b.connectionHistoryInfo;
    if (ea.isPinned && eb.isPinned)
        return ea.pinIndex < eb.pinIndex;
    if (!ea.isPinned && !eb.isPinned)
        return ea.index < eb.index;
    // When only one row is pinned, the pinned row comes first.
    return ea.isPinned;
}

void ManagedConnectionInfoListState::sortRows(State& rows)
{
    // Stable, so rows that compare equal keep their current order.
    std::stable_sort(rows.begin(), rows.end(), comesBefore);
}

void ManagedConnectionInfoListState::sortInPlace() { sortRows(stateInPlace()); }

void ManagedConnectionInfoListState::init(const std::vector<ConnectionHistoryInfo>& stored)
{
    m_currentIndex = 0;
    m_nextIndex = 0;
    // -1 means nothing is pinned, which moveUnderPinnedItem checks.
    m_currentPinIndex = -1;
    m_nextPinIndex = 0;
    State rows;
    // Walks the stored list from its end. Stored [X, Y, Z] gives Z row index 0, Y 1 and X 2.
    // m_nextPinIndex ends as the number of pinned entries.
    for (auto entry = stored.rbegin(); entry != stored.rend(); ++entry) {
        // Every loaded row starts disconnected with an empty message.
        rows.push_back({m_nextIndex, *entry, ConnectionListState::disconnected, ""});
        m_currentIndex = m_nextIndex++;
        if (entry->isPinned)
            m_currentPinIndex = m_nextPinIndex++;
    }
    sortRows(rows);
    setState(std::move(rows));
}

void ManagedConnectionInfoListState::addItem(const ConnectionHistoryInfo& entry)
{
    State rows;
    rows.reserve(state().size() + 1);
    // The new row goes in at position 0, marked connected, with the next row index. Each older
    // row's entry index is raised by one, while its row index stays the same.
    rows.push_back({m_nextIndex, entry, ConnectionListState::connected, ""});
    for (const auto& row : state())
        rows.push_back(row.copyWith(row.connectionHistoryInfo.copyWith(row.connectionHistoryInfo.index + 1)));
    setState(std::move(rows));
    // The insert at position 0 is reported after the state has been set.
    if (m_listKey.insertItem)
        m_listKey.insertItem(0, kInsertDuration);
    m_currentIndex = m_nextIndex++;
    // If the list now has kMaxRows + 1 rows, the last row is dropped and reported at position
    // kMaxRows, which is the new size.
    if (state().size() > kMaxRows) {
        State trimmed = state();
        const ManagedConnectionInfo removed = trimmed.back();
        trimmed.pop_back();
        setState(std::move(trimmed));
        if (m_listKey.removeItem)
            m_listKey.removeItem(static_cast<int>(state().size()), removed, std::chrono::milliseconds(0));
    }
}

void ManagedConnectionInfoListState::removeItem(const ConnectionHistoryInfo& entry)
{
    State rows = state();
    // Matches by whole-entry equality and removes only the first match. When nothing matches, the
    // state and callbacks are left untouched.
    auto found = std::find_if(rows.begin(), rows.end(),
                              [&](const ManagedConnectionInfo& row) { return row.connectionHistoryInfo == entry; });
    if (found == rows.end())
        return;
    const int position = static_cast<int>(found - rows.begin());
    const ManagedConnectionInfo removed = *found;
    rows.erase(found);
    // The callback gets the old position and the removed row before the state is replaced.
    if (m_listKey.removeItem)
        m_listKey.removeItem(position, removed, std::chrono::milliseconds(0));
    setState(std::move(rows));
}

void ManagedConnectionInfoListState::changeStatus(int id, ConnectionListState status, const std::string& message)
{
    // Changes every row with this row index but does not re-sort. The order only changes on a
    // later sort.
    State rows = state();
    for (auto& row : rows)
        if (row.index == id)
            row = row.copyWith({}, status, message);
    setState(std::move(rows));
}

void ManagedConnectionInfoListState::pinItem(const ManagedConnectionInfo& target)
{
    // Takes the next pin index. If two rows are pinned as 0 and 1, the new pin gets 2 and sorts
    // after them.
    const int pinIndex = m_nextPinIndex;
    State rows = state();
    for (auto& row : rows)
        if (row.index == target.index)
            row = row.copyWith(row.connectionHistoryInfo.copyWith({}, {}, true, pinIndex));
    setState(std::move(rows));
    sortInPlace();
    m_currentPinIndex = pinIndex;
    ++m_nextPinIndex;
}

void ManagedConnectionInfoListState::unpinItem(const ManagedConnectionInfo& target)
{
    // Prefers the pin index on the row in the list and falls back to the target's own value.
    int oldPinIndex = target.connectionHistoryInfo.pinIndex;
    for (const auto& row : state())
        if (row.index == target.index)
            oldPinIndex = row.connectionHistoryInfo.pinIndex;
    State rows = state();
    // Closes the gap. Unpinning pin 1 out of pins 0, 1 and 2 turns pin 2 into 1.
    for (auto& row : rows) {
        const auto& entry = row.connectionHistoryInfo;
        if (row.index == target.index)
            row = row.copyWith(entry.copyWith({}, {}, false, -1));
        else if (entry.isPinned && entry.pinIndex > oldPinIndex)
            row = row.copyWith(entry.copyWith({}, {}, {}, entry.pinIndex - 1));
    }
    setState(std::move(rows));
    // Both counters go down by one to match the closed gap.
    --m_currentPinIndex;
    --m_nextPinIndex;
    sortInPlace();
}

void ManagedConnectionInfoListState::updateNickname(int id, const std::string& nickname)
{
    State rows = state();
    for (auto& row : rows)
        if (row.index == id)
            row = row.copyWith(row.connectionHistoryInfo.copyWith({}, nickname));
    setState(std::move(rows));
}

void ManagedConnectionInfoListState::clear() { setState({}); }

void ManagedConnectionInfoListState::moveUnderPinnedItem()
{
    // With nothing pinned, the list is left in its current order.
    if (m_currentPinIndex == -1)
        return;
    sortInPlace();
}

void ManagedConnectionInfoListState::setRowBuilder(RowBuilder builder) { RegisteredRowBuilder() = std::move(builder); }

QWidget* ManagedConnectionInfoListState::buildItem(QWidget* context, int position, double progress) const
{
    // The box is always returned, parented to context. It is left empty when the position is out
    // of range, no builder is set, or the builder returns null.
    auto* box = new QWidget(context);
    if (position < 0 || static_cast<size_t>(position) >= state().size() || !RegisteredRowBuilder())
        return box;
    QWidget* row = RegisteredRowBuilder()(box, state()[static_cast<size_t>(position)]);
    if (!row)
        return box;
    // Uses the size hint's height when it is positive, otherwise the row's current height.
    const int height = row->sizeHint().height() > 0 ? row->sizeHint().height() : row->height();
    box->setFixedHeight(height);
    row->resize(row->sizeHint().isValid() ? row->sizeHint().width() : row->width(), height);
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // A cubic Bézier ease from (0,0) to (1,1) with the progress clamped to 0..1. For a 40-pixel
    // row, an eased value of 0.5 puts it at y = -20, and progress 1 puts it at 0.
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    const double eased = ease.valueForProgress(std::clamp(progress, 0.0, 1.0));
    // A child outside its parent is clipped, so the row slides in from above.
    row->move(0, static_cast<int>(std::lround(-height * (1.0 - eased))));
    return box;
}

} // namespace lumora::app
