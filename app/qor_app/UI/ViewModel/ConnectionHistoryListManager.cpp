/*
 * Keeps the rows of the connection-history list and the stored history in step. One process-wide
 * instance is made by `create`, which loads the stored history through the use case and fills the
 * rows only when the user's option shows history. Adding, pinning and renaming update the list
 * state at once and write the store in tasks that are not awaited, except
 * `updateNicknameAndGetList`, which awaits the store's new list. Status changes, clearing and
 * moving under the pinned rows touch only the rows. `_length` counts the stored entries, refreshed
 * from the store after each stored add.
 */
#include "app/qor_app/UI/ViewModel/ConnectionHistoryListManager.h"

#include <QWidget>

#include "AppLocalizations.h"
#include "TextJoin.h"
#include "app/qor_app/UI/Texts/TextsOf.h"
#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

namespace {

// A function-local static holds the shared instance: `create` fills it and `resetSharedForTesting`
// empties it.
std::shared_ptr<ConnectionHistoryListManager>& ListManagerInstance()
{
    static std::shared_ptr<ConnectionHistoryListManager> instance;
    return instance;
}

// The pin-limit notice in the texts of the window the context belongs to.
std::string PinLimitText(QWidget* context)
{
    // The texts come from the window the widget belongs to, so the notice follows that window's
    // language.
    const qor_app::AppLocalizations& texts = TextsOf(context);
    return qor_app::JoinSentences(texts.lzdCanPinUpToFourProjectors(), texts.lzdUnpinProjectorAndTryAgain())
        .toStdString();
}

} // namespace

// The settings view model over the registered option use case.
std::shared_ptr<SettingViewManagerIF> MakeDefaultSettingViewManager();

ConnectionHistoryListManager::ConnectionHistoryListManager(ProviderContainer& container,
                                                           std::shared_ptr<SettingViewManagerIF> settings)
    : _connectionHistoryListState(container.notifier(connectionHistoryListProvider)), m_container(container),
      m_settingViewManager(std::move(settings))
{
}

Task<std::shared_ptr<ConnectionHistoryListManager>> ConnectionHistoryListManager::create(
    ProviderContainer& container, std::shared_ptr<SettingViewManagerIF> settings)
{
    auto& shared = ListManagerInstance();
    // Later calls return the first instance and ignore their container and settings.
    if (shared)
        co_return std::shared_ptr<ConnectionHistoryListManager>(shared); // a copy: the task would move from an lvalue
    if (!settings)
        settings = MakeDefaultSettingViewManager();
    // The instance is shared before `init` is awaited, so a call arriving during loading gets this
    // same object.
    shared.reset(new ConnectionHistoryListManager(container, std::move(settings)));
    auto instance = shared;
    co_await instance->init();
    co_return instance;
}

void ConnectionHistoryListManager::resetSharedForTesting() { ListManagerInstance().reset(); }

Task<void> ConnectionHistoryListManager::init()
{
    _connectionHistoryUseCase = co_await ConnectionHistoryUseCase::create();
    const AppOption option = co_await m_settingViewManager->getAppOption();
    const auto stored = co_await _connectionHistoryUseCase->getConnectionHistory();
    // `_length` counts every stored entry, even when the option hides the rows.
    _length = static_cast<int>(stored.size());
    if (option.isShowHistory)
        _connectionHistoryListState.init(stored);
}

Task<void> ConnectionHistoryListManager::addItem(PjInfo pj)
{
    std::optional<ConnectionHistoryInfo> old;
    // A row matches on the projector name plus either the same unique info or, for a manual
    // search, the same IP address. Every match is removed, and the last one's nickname and pin
    // carry over to the new row.
    for (const auto& row : managedConnectionInfoList()) {
        const auto& entry = row.connectionHistoryInfo;
        if (entry.pjName == pj.name &&
            (entry.uniqInfo == pj.uniqInfo || (entry.ipAddress == pj.ipAddress && pj.isFindManualMode))) {
            _connectionHistoryListState.removeItem(entry);
            old = entry;
        }
    }
    ConnectionHistoryInfo entry;
    // The new row takes index 0 and the current wall-clock time as its last connection date.
    entry.index = 0;
    entry.pjName = pj.name;
    entry.lastConnectionDate = FormatConnectionDate(AppWallClock().now());
    entry.ipAddress = pj.ipAddress;
    entry.ssid = pj.ssid;
    entry.uniqInfo = pj.uniqInfo;
    // Without an earlier row the entry has no nickname, is not pinned and has pin index -1.
    entry.nickname = old ? old->nickname : "";
    entry.isConnectedManual = pj.isFindManualMode;
    entry.isPinned = old ? old->isPinned : false;
    entry.pinIndex = old ? old->pinIndex : -1;

    const AppOption option = co_await m_settingViewManager->getAppOption();
    // The history is stored only when the option shows it. The store lambda takes its arguments by
    // value, so they live in the coroutine frame after this call returns; the length is written
    // back through the pointer when the store answers.
    if (option.isShowHistory) {
        auto store = [](std::shared_ptr<ConnectionHistoryUseCase> useCase, ConnectionHistoryInfo entry,
                        int* length) -> Task<void> {
            *length = static_cast<int>((co_await useCase->addConnectionHistoryInfo(entry)).size());
        };
        FireAndForget(store(_connectionHistoryUseCase, entry, &_length), _logger, "addConnectionHistoryInfo");
    }
    // The row is added without waiting for the store, and whether or not the store is written.
    _connectionHistoryListState.addItem(entry);
}

void ConnectionHistoryListManager::pinItem(QWidget* context, int index, bool pin)
{
    const auto rows = managedConnectionInfoList();
    // `index` is a row's id, not its position; an unknown id is logged and nothing changes.
    auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.index == index; });
    if (found == rows.end()) {
        _logger.w("pinItem: no row with id " + std::to_string(index));
        return;
    }
    const ManagedConnectionInfo row = *found;
    // When pinning, `prev` stays 100; when unpinning, it takes the row's old pin index, passed to
    // the store with the update.
    int prev = 100;
    if (pin) {
        // A current pin index of 3 blocks another pin: the limit notice is shown instead and
        // nothing is stored.
        if (_connectionHistoryListState.currentPinIndex() == 3) {
            auto& locator = ServiceLocator::instance();
            // Without a registered dialog service the refusal is only logged.
            if (!locator.isRegistered<DialogService>()) {
                _logger.e("pinItem: no dialog service to show the pin limit");
                return;
            }
            FireAndForget([](std::shared_ptr<DialogService> dialogs, QWidget* context, std::string text) -> Task<void> {
                co_await dialogs->showNotificationDialogOneButton(context, DialogType::information, text);
            }(locator.get<DialogService>(), context, PinLimitText(context)),
                          _logger, "pin limit dialog");
            return;
        }
        _connectionHistoryListState.pinItem(row);
    } else {
        prev = row.connectionHistoryInfo.pinIndex;
        _connectionHistoryListState.unpinItem(row);
    }
    // This is read after the state has pinned or unpinned the row, so a pinned row takes the pin
    // index the state has just given it; an unpinned row gets -1.
    const ConnectionHistoryInfo target = row.connectionHistoryInfo.copyWith(
        {}, {}, pin, pin ? _connectionHistoryListState.currentPinIndex() : -1);
    FireAndForget([](std::shared_ptr<ConnectionHistoryUseCase> useCase, ConnectionHistoryInfo target, bool unpinned,
                     int prev) -> Task<void> { co_await useCase->updateConnectionHistoryList(target, unpinned, prev); }(
                      _connectionHistoryUseCase, target, !pin, prev),
                  _logger, "updateConnectionHistoryList");
}

Task<void> ConnectionHistoryListManager::updateNickname(ManagedConnectionInfo row, std::string nickname)
{
    co_await updateNicknameAndGetList(std::move(row), std::move(nickname));
}

Task<std::vector<ConnectionHistoryInfo>> ConnectionHistoryListManager::updateNicknameAndGetList(
    ManagedConnectionInfo row, std::string nickname)
{
    // The analytics event and the row update happen first; the returned list is the one the store
    // gives back after the update.
    FireAndForget(AnalyticsManager().sendConfirmPjNicknameEvent(nickname), _logger, "sendConfirmPjNicknameEvent");
    _connectionHistoryListState.updateNickname(row.index, nickname);
    co_return co_await _connectionHistoryUseCase->updateConnectionHistoryList(
        row.connectionHistoryInfo.copyWith({}, nickname));
}

void ConnectionHistoryListManager::changeStatus(int index, ConnectionListState status, std::string errorMessage)
{
    _connectionHistoryListState.changeStatus(index, status, errorMessage);
}

void ConnectionHistoryListManager::clear() { _connectionHistoryListState.clear(); }

void ConnectionHistoryListManager::moveUnderPinnedItem() { _connectionHistoryListState.moveUnderPinnedItem(); }

bool ConnectionHistoryListManager::isPinned(int index) const
{
    // Linear search by row id; an unknown id counts as not pinned.
    for (const auto& row : _connectionHistoryListState.state())
        if (row.index == index)
            return row.connectionHistoryInfo.isPinned;
    return false;
}

int ConnectionHistoryListManager::currentIndex() const { return _connectionHistoryListState.currentIndex(); }

std::vector<ManagedConnectionInfo> ConnectionHistoryListManager::managedConnectionInfoList() const
{
    return _connectionHistoryListState.state();
}

} // namespace lumora::app
