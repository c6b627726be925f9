/*
 * Drives the real USB dongle through one shared communication object. FindDevice tears down any
 * earlier object, makes a new one, starts its callbacks thread on the USB host, and polls both
 * matching states until both are ready, one fails, or the poll limit passes. The later device
 * operations read m_usbCommunication and give -1 (or a SCSI error value) while it is empty.
 * Receive and disappear notices arrive on the callbacks thread and are passed on to the base
 * class's notify and parse methods. TearDownCommunication runs from the destructor and from each
 * new search, clearing the callbacks on that thread before the object is dropped.
 */
#include "CMartenDongleReallyMac.h"

#include "ControllerLog.h"
#include "CToolMac.h"

using namespace lumora::platform::usb;
using namespace marten_usb;

void CMartenDongleReallyMac::Create()
{
    if (CMartenDongle::instance.load())
        return;
    // Only one object is installed: two racing callers may each make one, but compare_exchange
    // lets only the first in, and the loser deletes its own.
    CMartenDongle* expected = nullptr;
    auto* made = new CMartenDongleReallyMac(CurrentUsbHost());
    if (!CMartenDongle::instance.compare_exchange_strong(expected, made))
        delete made;
}

CMartenDongleReallyMac::CMartenDongleReallyMac(UsbHost& host) : m_host(host) {}

CMartenDongleReallyMac::~CMartenDongleReallyMac()
{
    TearDownCommunication();
}

void CMartenDongleReallyMac::TearDownCommunication()
{
    // A local reference, also captured by the lambdas below, keeps the object alive until teardown
    // is done even after the member is reset.
    std::shared_ptr<USBCommunication> usb = m_usbCommunication;
    if (!usb)
        return;
    if (usb->getCallbacksThread()) {
        // On the callbacks thread, so that no notice of this object runs
        // while it goes: the callables are cleared, then everything the
        // thread had scheduled is released; the thread ends afterwards.
        usb->PerformOnCallbacksThreadAndWait([usb] {
            usb->setCallback(nullptr);
            usb->setDeviceDisappearedCallback(nullptr);
            usb->termUSB();
        });
        // Posted without waiting, so this method does not block until the thread ends.
        usb->PerformOnCallbacksThread([usb] { usb->stopCallbacksThread(); });
    } else {
        // The thread has not come up yet: it ends as soon as it starts.
        usb->CancelCallbacksThread();
        usb->setCallback(nullptr);
        usb->setDeviceDisappearedCallback(nullptr);
    }
    // Only now: a notice in progress on the callbacks thread may still have
    // asked CheckDevice for it.
    m_usbCommunication.reset();
}

bool CMartenDongleReallyMac::CheckDevice()
{
    DLOG(L"%s called", "CMartenDongleReallyMac::CheckDevice");
    // Both sides must be ready; an empty pointer means no search has made an object yet, or
    // teardown already ran.
    std::shared_ptr<USBCommunication> usb = m_usbCommunication;
    return usb && usb->getHIDDeviceMatchingStatus() == kMatchingReady &&
           usb->getScsiTaskDeviceInterfaceMatchingStatus() == kMatchingReady;
}

bool CMartenDongleReallyMac::FindDevice(_MARTEN_INFO*)
{
    static const char kName[] = "CMartenDongleReallyMac::FindDevice";
    DLOG(L"%s called", kName);
    // A second search must not leave the first object and its thread behind.
    TearDownCommunication();
    auto usb = std::make_shared<USBCommunication>(m_host);
    usb->initUSB();
    // The disappear callback is installed before the callbacks thread starts, so it is in place
    // for the first notice.
    usb->setDeviceDisappearedCallback([this](bool disappeared) { DeviceDisappeared_Callback(disappeared); });
    // Stored before the poll, so CheckDevice and the other operations already use the new object
    // while matching runs.
    m_usbCommunication = usb;
    m_host.StartThread([usb] { usb->startCallbacksThread(); });

    bool found = false;
    // The method sleeps kFindPollMs before each check. Counters 0 through kFindPollLimit each
    // check, so there are kFindPollLimit + 1 checks. After that the search gives up and sets both
    // statuses back to idle.
    for (int counter = 0;; ++counter) {
        if (counter > kFindPollLimit) {
            usb->setHIDDeviceMatchingStatus(kMatchingIdle);
            usb->setScsiTaskDeviceInterfaceMatchingStatus(kMatchingIdle);
            DLOG(L"%s No Device Access", kName);
            break;
        }
        CToolMac::Sleep(kFindPollMs);
        const int hid = usb->getHIDDeviceMatchingStatus();
        const int storage = usb->getScsiTaskDeviceInterfaceMatchingStatus();
        if (hid == kMatchingReady && storage == kMatchingReady) {
            DLOG(L"%s Device Matched!", kName);
            found = true;
            break;
        }
        // A failure on either side ends the search at once and leaves the statuses as they are.
        if (hid == kMatchingFailed || storage == kMatchingFailed) {
            DLOG(L"%s Device Matching error!", kName);
            break;
        }
        DLOG(L"%s Finding...", kName);
    }
    DLOG(L"%s finished", kName);
    return found;
}

int CMartenDongleReallyMac::ConnectCtrlDevice()
{
    return m_usbCommunication ? m_usbCommunication->startInterrupt() : -1;
}

int CMartenDongleReallyMac::DisconnectCtrlDevice()
{
    return m_usbCommunication ? m_usbCommunication->stopInterrupt() : -1;
}

int CMartenDongleReallyMac::StartRecvCtrlDeviceProcessing()
{
    static const char kName[] = "CMartenDongleReallyMac::StartRecvCtrlDeviceProcessing";
    std::shared_ptr<USBCommunication> usb = m_usbCommunication;
    if (!usb) {
        DLOG(L"%s Error setReceivecallback", kName);
        return -1;
    }
    // The receive callback is set before the queue is started, and it stays set even when starting
    // fails.
    usb->setCallback([this](int status, char* data, int length) { VASKReceiveData_Callback(status, data, length); });
    DLOG(L"%s Start setReceivecallback", kName);
    // This fails while the callbacks thread has not come up, because the queue is started only on
    // that thread.
    if (usb->getCallbacksThread() &&
        usb->PerformOnCallbacksThreadAndWait([usb] { usb->startQueueRegisterValueCallBack(); })) {
        DLOG(L"%s End setReceivecallback", kName);
        return 0;
    }
    DLOG(L"%s Error setReceivecallback", kName);
    return -1;
}

int CMartenDongleReallyMac::EndRecvCtrlDeviceProcessing()
{
    static const char kName[] = "CMartenDongleReallyMac::EndRecvCtrlDeviceProcessing";
    DLOG(L"%s Start stopReceivecallback", kName);
    std::shared_ptr<USBCommunication> usb = m_usbCommunication;
    if (usb && usb->getCallbacksThread() &&
        usb->PerformOnCallbacksThreadAndWait([usb] { usb->stopQueueRegisterValueCallBack(); })) {
        DLOG(L"%s End stopReceivecallback", kName);
        return 0;
    }
    DLOG(L"%s Error stopReceivecallback", kName);
    return -1;
}

int CMartenDongleReallyMac::Send(dongle_ctrl_command* message, unsigned long size)
{
    return m_usbCommunication ? m_usbCommunication->sendCommand(message, size) : -1;
}

int CMartenDongleReallyMac::GetSendResult(int* written)
{
    return m_usbCommunication ? m_usbCommunication->getSendResult(written) : -1;
}

int CMartenDongleReallyMac::ConnectImagePconDevice()
{
    // The drive was opened while the dongle was found; only the HID side is asked.
    return m_usbCommunication && m_usbCommunication->getHIDDeviceMatchingStatus() == kMatchingReady
               ? 0
               : kScsiStepFailed;
}

int CMartenDongleReallyMac::DisconnectImagePconDevice()
{
    // -2 only when no search has made a communication object.
    return m_usbCommunication ? 0 : -2;
}

int CMartenDongleReallyMac::SendImagePconDevice(char* command, int commandLength, char* data, int dataLength)
{
    return m_usbCommunication ? m_usbCommunication->executeSCSITask(command, commandLength, data, dataLength)
                              : kScsiNothingSent;
}

void CMartenDongleReallyMac::DeviceDisappeared_Callback(bool disappeared)
{
    static const char kName[] = "CMartenDongleReallyMac::DeviceDisappeared_Callback";
    DLOG(L"%s called", kName);
    // A disconnect is reported only while both sides are still matched; a notice after teardown,
    // or after a status left ready, is dropped.
    if (disappeared && CheckDevice()) {
        DLOG(L"%s is Notify MartenDongle", kName);
        NotifyDeviceDisconnect();
    }
}

void CMartenDongleReallyMac::VASKReceiveData_Callback(int status, char* data, int length)
{
    // A non-zero status is reported as an access error without the data; otherwise the bytes go to
    // the control-data parser.
    if (status != 0)
        NotifyDeviceAccessError(0, nullptr, 0);
    else
        AnalysisRecvCtrlDeviceData(data, length);
}
