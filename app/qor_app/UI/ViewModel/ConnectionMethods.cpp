/*
 * Defines the three ways a connection can be searched for (connection code, IP address, history
 * row) and the connect to a projector's access point. Each search kind wraps its input, reports it
 * as a QVariant request, selects its method in the method state and starts the matching search on
 * the use case. SearchOf rebuilds one of these searches from a parked standby entry so the parked
 * request can be started later. HistorySearch also maps each connection status to the change its
 * history row should show.
 */
#include "app/qor_app/UI/ViewModel/ConnectionMethods.h"

#include <algorithm>

#include "AppLocalizations.h"

namespace lumora::app {

ConnectionSearch::~ConnectionSearch() = default;

// The parked connectionInfo holds the code or address as a string, or a ManagedConnectionInfo for
// a history row, matching the parked method.
std::unique_ptr<ConnectionSearch> SearchOf(const ConnectionStandbyState::Standby& parked)
{
    switch (parked.method) {
    case ConnectionMethod::connectionCode:
        return std::make_unique<ConnectionCodeSearch>(parked.connectionInfo.toString().toStdString());
    case ConnectionMethod::history:
        return std::make_unique<HistorySearch>(parked.connectionInfo.value<ManagedConnectionInfo>());
    case ConnectionMethod::ipAddress:
        return std::make_unique<IPAddressSearch>(parked.connectionInfo.toString().toStdString());
    }
    // Reached only for a method value outside the three cases, in which case the caller gets null.
    return nullptr;
}

// ---- By connection code.

QVariant ConnectionCodeSearch::request() const { return QVariant(QString::fromStdString(m_code)); }

void ConnectionCodeSearch::select(ConnectionMethodStateNotifier& methodState) const
{
    methodState.useConnectionCodeConnection();
}

int ConnectionCodeSearch::start(QuorvUtilsUseCase& useCase) const { return useCase.startConnectionCodeSearch(m_code); }

// Only a code of exactly four characters counts as manual: "1234" is manual, while a
// five-character code is not.
bool ConnectionCodeSearch::isManual() const { return m_code.size() == 4; }

// ---- By IP address.

QVariant IPAddressSearch::request() const { return QVariant(QString::fromStdString(m_address)); }

void IPAddressSearch::select(ConnectionMethodStateNotifier& methodState) const { methodState.useIPAddressConnection(); }

int IPAddressSearch::start(QuorvUtilsUseCase& useCase) const { return useCase.startIPAddressConnectionSearch(m_address); }

// ---- By a history row.

QVariant HistorySearch::request() const { return QVariant::fromValue(m_item); }

void HistorySearch::select(ConnectionMethodStateNotifier& methodState) const
{
    methodState.useConnectionHistoryConnection();
}

int HistorySearch::start(QuorvUtilsUseCase& useCase) const
{
    return useCase.startHistoryConnectionSearch(m_item.connectionHistoryInfo);
}

// Returns the history row's new state and message for a status, or nullopt to leave the row
// unchanged.
std::optional<ConnectionSearch::RowChange> HistorySearch::rowChangeFor(ConnectionViewStatus status,
                                                                       bool keywordLimitReached,
                                                                       const qor_app::AppLocalizations& texts) const
{
    const auto failed = [](const QString& message) {
        return RowChange{ConnectionListState::connectionFailed, message.toStdString()};
    };
    switch (status) {
    case ConnectionViewStatus::connecting:
        return RowChange{ConnectionListState::connecting, {}};
    case ConnectionViewStatus::connected:
        return RowChange{ConnectionListState::connected, {}};
    case ConnectionViewStatus::canceled:
        return RowChange{ConnectionListState::canceled, {}};
    case ConnectionViewStatus::connectionFailed:
    // A version error shows the same generic failure text as an ordinary failed connection.
    case ConnectionViewStatus::rwdVersionError:
        return failed(texts.lzdErrFailConnectPrj());
    case ConnectionViewStatus::pjNotFound:
        return failed(texts.lzdErrStrNoProjectorWasFound());
    case ConnectionViewStatus::keywordError:
        // Below the limit the keyword dialog stays open and the row as it is.
        if (keywordLimitReached)
            return failed(texts.lzdErrStrWrongKeywordLimit());
        return std::nullopt;
    case ConnectionViewStatus::alreadyConnected:
        return failed(texts.lzdMsgUseByAnother());
    default:
        return std::nullopt;
    }
}

// ---- The projector's access point.

Task<int> AccessPointConnection::connect(QuorvUtilsUseCase& useCase, PjInfo pjInfo, std::string passPhrase,
                                         bool isWriteSSIDHistory)
{
    ConnectPreSearchInfo info;
    info.connectMode = ConnectMode::easy;
    info.passPhrase = std::move(passPhrase);
    info.isUsePassPhrase = true;
    const int result = co_await useCase.connectToSimpleAP(pjInfo, info, isWriteSSIDHistory);
    // After the connect has finished, overwrites info's copy of the pass phrase with zero bytes,
    // keeping its length.
    std::fill(info.passPhrase.begin(), info.passPhrase.end(), '\0');
    co_return result;
}

std::string AccessPointConnection::projectorAddress(const PjInfo& pjInfo)
{
    // A projector found in manual mode is reached at its own IP address; otherwise the fixed
    // kProjectorAddress is used.
    return pjInfo.isFindManualMode ? pjInfo.ipAddress : std::string(kProjectorAddress);
}

void AccessPointConnection::leaveUnlessManual(QuorvUtilsUseCase* useCase, bool isManual)
{
    // Disconnects the WLAN only when the projector was not found manually; does nothing when
    // useCase is null.
    if (!isManual && useCase)
        useCase->disconnectWLAN();
}

} // namespace lumora::app
