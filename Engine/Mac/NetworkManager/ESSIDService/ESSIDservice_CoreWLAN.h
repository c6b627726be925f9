#pragma once
// The Wi-Fi back end over the platform's Wi-Fi radio (Platform/Network).
// Construction never fails: without a Wi-Fi interface, or when no handle on
// it can be opened, the object lives on with _cwInterface absent: scans give
// false and leave the tables empty, power is reported off, SetEssid gives -1.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice.h"
#include "Platform/Network/WifiRadio.h"

// PCI vendor id of the adapters that need an extra scan after each join.
constexpr uint32_t kBeaconWorkAroundVendorId = 0x168C;
// Pauses, in engine milliseconds.
constexpr unsigned int kBeaconWorkAroundPauseMs = 1000;
constexpr unsigned int kSetPowerPauseMs = 2000;

class LUMORA_EXPORT ESSIDservice_CoreWLAN final : public ESSIDservice {
public:
    ESSIDservice_CoreWLAN();
    ~ESSIDservice_CoreWLAN() override;

    bool Scan() override;
    bool IsPower() override;
    bool IsEnable() override;
    bool IsSupportSetPower() override;
    bool SetPower(int power) override;
    std::unique_ptr<ESSIDTable> CreateAdhocEssid() override;
    std::unique_ptr<ESSIDTable> CreateAPEssid() override;
    std::optional<ESSIDName> CopyCurrentEssid() override;
    int SetEssid(const ESSIDName& name, bool adhoc, int securityMode,
                 std::optional<std::string_view> passPhrase) override;
    int Disassociate() override;
    int ScanTimes() override;

    // Test views of the members.
    bool HasInterfaceForTesting() const { return _cwInterface != nullptr; }
    bool NeedsBeaconWorkAroundForTesting() const { return _needsBeaconWorkAround; }
    const std::optional<std::vector<lumora::platform::WifiNetwork>>& LatestScanResultsForTesting() const
    {
        return _latestScanResults;
    }

private:
    bool IsAvairableAirport(lumora::platform::WifiRadio& radio);
    void SetupWorkAround();
    bool RefreshAPAndAdHocDic();
    const lumora::platform::WifiNetwork* ChooseNetwork(const ESSIDName& name, bool adhoc, int securityMode) const;

    std::unique_ptr<lumora::platform::WifiInterface> _cwInterface; // absent without Wi-Fi
    std::optional<std::vector<lumora::platform::WifiNetwork>> _latestScanResults; // last successful scan
    bool _needsBeaconWorkAround = false;
};
