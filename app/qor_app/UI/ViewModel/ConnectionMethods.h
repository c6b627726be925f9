#pragma once
// The ways a connection is asked for: by connection code, by IP address and
// by a row of the history, each a search the engine runs; and the
// projector's access point, joined with the pass phrase the person typed.
// Each knows what is particular to it; the connection manager runs the
// shared sequence around them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QVariant>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"
#include "app/qor_app/UI/State/ConnectionStates.h"

namespace qor_app {
class AppLocalizations;
}

namespace lumora::app {

// A search for the projector to connect to.
class LUMORA_EXPORT ConnectionSearch {
public:
    virtual ~ConnectionSearch();

    // The request as it is parked while another connection ends.
    virtual ConnectionMethod method() const = 0;
    virtual QVariant request() const = 0;
    // The log line of a parked request.
    virtual std::string parkedNote() const = 0;
    virtual void select(ConnectionMethodStateNotifier& methodState) const = 0;
    // The engine's result: 0 when the search started.
    virtual int start(QuorvUtilsUseCase& useCase) const = 0;
    // What a search that could not start shows and counts.
    virtual ErrorCode startError() const = 0;
    virtual bool isManual() const = 0;
    // The history row that shows this request, when it has one.
    virtual std::optional<int> historyRow() const { return std::nullopt; }
    // Whether the disconnect notices are listened for again once the search runs.
    virtual bool renewsDisconnectReasonListener() const { return false; }

    // The state and message the attempt's history row takes for a status of
    // the attempt; none leaves the row as it is.
    struct RowChange {
        ConnectionListState state;
        std::string message;
    };
    virtual std::optional<RowChange> rowChangeFor(ConnectionViewStatus /*status*/, bool /*keywordLimitReached*/,
                                                  const qor_app::AppLocalizations& /*texts*/) const
    {
        return std::nullopt;
    }
    // Whether a cancel shows on the attempt's history row before the engine ends it.
    virtual bool marksRowOnCancel() const { return false; }
    // The extra wait, once connected, before the projector is added to a
    // history list that is already shown.
    virtual std::chrono::milliseconds historyAddDelay() const { return std::chrono::milliseconds{0}; }
};

// The search for a parked request.
LUMORA_EXPORT std::unique_ptr<ConnectionSearch> SearchOf(const ConnectionStandbyState::Standby& parked);

class LUMORA_EXPORT ConnectionCodeSearch final : public ConnectionSearch {
public:
    explicit ConnectionCodeSearch(std::string code) : m_code(std::move(code)) {}
    ConnectionMethod method() const override { return ConnectionMethod::connectionCode; }
    QVariant request() const override;
    std::string parkedNote() const override { return "Connection-code request parked"; }
    void select(ConnectionMethodStateNotifier& methodState) const override;
    int start(QuorvUtilsUseCase& useCase) const override;
    ErrorCode startError() const override { return ErrorCode::connectionCodeSearchError; }
    bool isManual() const override;

private:
    std::string m_code;
};

class LUMORA_EXPORT IPAddressSearch final : public ConnectionSearch {
public:
    explicit IPAddressSearch(std::string address) : m_address(std::move(address)) {}
    ConnectionMethod method() const override { return ConnectionMethod::ipAddress; }
    QVariant request() const override;
    std::string parkedNote() const override { return "IP-address request parked"; }
    void select(ConnectionMethodStateNotifier& methodState) const override;
    int start(QuorvUtilsUseCase& useCase) const override;
    ErrorCode startError() const override { return ErrorCode::ipAddressConnectError; }
    // A projector named by its address is always reached over the computer's own network.
    bool isManual() const override { return true; }
    bool renewsDisconnectReasonListener() const override { return true; }
    // The page the address was typed on leaves once connected; the new row
    // is added half a second later.
    static constexpr std::chrono::milliseconds kHistoryAddDelay{500};
    std::chrono::milliseconds historyAddDelay() const override { return kHistoryAddDelay; }

private:
    std::string m_address;
};

// The attempt's progress shows on the row it was started from.
class LUMORA_EXPORT HistorySearch final : public ConnectionSearch {
public:
    explicit HistorySearch(ManagedConnectionInfo item) : m_item(std::move(item)) {}
    ConnectionMethod method() const override { return ConnectionMethod::history; }
    QVariant request() const override;
    std::string parkedNote() const override { return "History request parked"; }
    void select(ConnectionMethodStateNotifier& methodState) const override;
    int start(QuorvUtilsUseCase& useCase) const override;
    ErrorCode startError() const override { return ErrorCode::connectionCodeSearchError; }
    bool isManual() const override { return m_item.connectionHistoryInfo.isConnectedManual; }
    std::optional<int> historyRow() const override { return m_item.index; }
    std::optional<RowChange> rowChangeFor(ConnectionViewStatus status, bool keywordLimitReached,
                                          const qor_app::AppLocalizations& texts) const override;
    bool marksRowOnCancel() const override { return true; }

private:
    ManagedConnectionInfo m_item;
};

// The projector's own access point: joined for a projector found in easy
// mode, and left again when the attempt fails.
class LUMORA_EXPORT AccessPointConnection {
public:
    // The projector's own address inside its access-point network.
    static constexpr const char* kProjectorAddress = "192.168.88.1";

    // Joins the access point of `pjInfo` and connects; the pass phrase is
    // wiped once the engine has it.
    static Task<int> connect(QuorvUtilsUseCase& useCase, PjInfo pjInfo, std::string passPhrase,
                             bool isWriteSSIDHistory);
    // Where the projector answers once connected.
    static std::string projectorAddress(const PjInfo& pjInfo);
    // Leaves the access point after a failed attempt, unless the projector
    // was reached over the computer's own network.
    static void leaveUnlessManual(QuorvUtilsUseCase* useCase, bool isManual);
};

} // namespace lumora::app
