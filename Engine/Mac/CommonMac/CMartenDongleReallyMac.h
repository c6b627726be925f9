#pragma once
// The dongle link over the real USB dongle: control messages as HID reports,
// picture data as vendor SCSI writes. A thin layer: each device operation
// forwards to the communication object and converts its result.
#include <memory>

#include "Engine/common/CMartenDongle.h"
#include "Platform/Usb/Usb.h"
#include "Engine/Mac/CommonMac/USBCommunication.h"

class LUMORA_EXPORT CMartenDongleReallyMac : public CMartenDongle {
public:
    // Makes the process's object when none exists (on the current USB host).
    static void Create();

    explicit CMartenDongleReallyMac(lumora::platform::usb::UsbHost& host);
    ~CMartenDongleReallyMac() override;

    bool CheckDevice() override;
    bool FindDevice(_MARTEN_INFO* info) override;
    int ConnectCtrlDevice() override;
    int DisconnectCtrlDevice() override;
    int StartRecvCtrlDeviceProcessing() override;
    int EndRecvCtrlDeviceProcessing() override;
    int Send(dongle_ctrl_command* message, unsigned long size) override;
    int GetSendResult(int* written) override;
    int ConnectImagePconDevice() override;
    int DisconnectImagePconDevice() override;
    int SendImagePconDevice(char* command, int commandLength, char* data, int dataLength) override;

    // Called by the communication object on the callbacks thread.
    void DeviceDisappeared_Callback(bool disappeared);
    void VASKReceiveData_Callback(int status, char* data, int length);

    // The communication object (empty until FindDevice made one).
    std::shared_ptr<USBCommunication> GetCommunication() const { return m_usbCommunication; }

private:
    // Ends the communication object and its callbacks thread.
    void TearDownCommunication();

    lumora::platform::usb::UsbHost& m_host;
    std::shared_ptr<USBCommunication> m_usbCommunication;
};
