#pragma once
// The rows of the history list in the main window: the stored history plus
// each row's live connection state, with the counters of row ids and pins.
#include <chrono>
#include <functional>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/Utility/Logger.h"

class QWidget;

namespace lumora::app {

// The handle of the animated list that shows the rows: told of every
// insertion and removal so that it can animate them.
struct AnimatedListKey {
    std::function<void(int position, std::chrono::milliseconds duration)> insertItem;
    std::function<void(int position, const ManagedConnectionInfo& removed, std::chrono::milliseconds duration)>
        removeItem;
};

class LUMORA_EXPORT ManagedConnectionInfoListState : public StateNotifier<std::vector<ManagedConnectionInfo>> {
public:
    using State = std::vector<ManagedConnectionInfo>;
    static constexpr std::chrono::milliseconds kInsertDuration{700};
    static constexpr size_t kMaxRows = 30;

    ManagedConnectionInfoListState();

    void init(const std::vector<ConnectionHistoryInfo>& stored);
    void addItem(const ConnectionHistoryInfo& entry);
    void removeItem(const ConnectionHistoryInfo& entry);
    void changeStatus(int id, ConnectionListState status, const std::string& message);
    void pinItem(const ManagedConnectionInfo& row);
    void unpinItem(const ManagedConnectionInfo& row);
    void updateNickname(int id, const std::string& nickname);
    void clear();
    void moveUnderPinnedItem();

    // The widget of row `position`: an empty box beyond the last row, else the
    // registered row widget, clipped and sliding in from one row height above
    // along `progress` (0 to 1, eased on the cubic (0.25, 0.1, 0.25, 1.0)).
    QWidget* buildItem(QWidget* context, int position, double progress) const;
    using RowBuilder = std::function<QWidget*(QWidget* parent, const ManagedConnectionInfo& row)>;
    // Where the row widget of the history list registers itself.
    static void setRowBuilder(RowBuilder builder);

    AnimatedListKey& listKey() { return m_listKey; }
    int currentIndex() const { return m_currentIndex; }
    int nextIndex() const { return m_nextIndex; }
    int currentPinIndex() const { return m_currentPinIndex; }
    int nextPinIndex() const { return m_nextPinIndex; }

    // Row order: live connection, then pins by pin index, then newest first.
    static bool comesBefore(const ManagedConnectionInfo& a, const ManagedConnectionInfo& b);
    static void sortRows(State& rows);

private:
    // Sorts the current value in place, without telling the listeners.
    void sortInPlace();

    AnimatedListKey m_listKey;
    int m_currentIndex = 0;
    int m_nextIndex = 0;
    int m_currentPinIndex = -1;
    int m_nextPinIndex = 0;
    Logger m_logger{"ManagedConnectionInfoListState"};
};

LUMORA_EXPORT extern const NotifierProvider<ManagedConnectionInfoListState> connectionHistoryListProvider;

} // namespace lumora::app
