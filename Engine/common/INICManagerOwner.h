#pragma once
// What the NIC manager asks of the object that owns it (the network
// manager) during scans and joins.
class CIPAddress;
struct _ESSID_NAME_RSSI_W;

class INICManagerOwner {
public:
    virtual ~INICManagerOwner() = default;
    // The running scan or join should end early.
    virtual bool IsCancel() = 0;
    // A Wi-Fi network whose name carries projector information: makes or
    // updates the projector's record; true when a record was made or changed.
    virtual bool AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName, CIPAddress& address,
                                         CIPAddress& mask, unsigned char* uniqueInfo, bool standby,
                                         bool updateOnly) = 0;
    // The projector list changed through the calls above.
    virtual void NotifyUpdateList() = 0;
};
