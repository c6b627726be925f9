/*
 * Declares a gmock subclass of CMartenDongle whose device, send and Vask and PCON channel calls
 * are all MOCK_METHODs, so a test scripts their results with EXPECT_CALL or ON_CALL and checks how
 * the code under test drives the dongle.
 */
#pragma once
// A stand-in for the dongle link: every device and channel operation is a mock.
#include <gmock/gmock.h>

#include "Engine/common/CMartenDongle.h"

// Not wrapped in NiceMock here, so calls without an expectation give gmock's uninteresting-call
// warnings; unscripted int methods return 0 and FindDevice returns false.
class MockMartenDongle : public CMartenDongle {
public:
    MOCK_METHOD(bool, FindDevice, (_MARTEN_INFO*), (override));
    MOCK_METHOD(int, ConnectCtrlDevice, (), (override));
    MOCK_METHOD(int, DisconnectCtrlDevice, (), (override));
    MOCK_METHOD(int, StartRecvCtrlDeviceProcessing, (), (override));
    MOCK_METHOD(int, EndRecvCtrlDeviceProcessing, (), (override));
    // Takes a command record pointer and a byte count; the mock checks neither, so a test that
    // cares must match them.
    MOCK_METHOD(int, Send, (dongle_ctrl_command*, unsigned long), (override));
    MOCK_METHOD(int, GetSendResult, (int*), (override));
    MOCK_METHOD(int, ConnectImagePconDevice, (), (override));
    MOCK_METHOD(int, DisconnectImagePconDevice, (), (override));
    MOCK_METHOD(int, SendImagePconDevice, (char*, int, char*, int), (override));

    // The Vask channel: connect, send, receive, poll and error queries, each scripted on its own.
    MOCK_METHOD(int, ConnectVask, (bool), (override));
    MOCK_METHOD(int, DisconnectVask, (), (override));
    MOCK_METHOD(int, SendVaskCmd, (const char*, int), (override));
    MOCK_METHOD(int, RecvVaskCmd, (char*, int), (override));
    MOCK_METHOD(int, GetVaskConnectStatus, (), (override));
    MOCK_METHOD(int, SelectVaskRecv, (), (override));
    MOCK_METHOD(int, GetLastErrorVask, (), (override));
    // The image and audio PCON channels follow the same pattern as the Vask one.
    MOCK_METHOD(int, ConnectImagePcon, (unsigned char*, int), (override));
    MOCK_METHOD(int, DisconnectImagePcon, (), (override));
    MOCK_METHOD(int, SendImagePcon, (char, char*, int), (override));
    MOCK_METHOD(int, GetImagePconConnectStatus, (), (override));
    MOCK_METHOD(int, GetLastErrorImagePcon, (), (override));
    MOCK_METHOD(int, ConnectAudioPcon, (encrypt_info*, unsigned char*, int), (override));
    MOCK_METHOD(int, DisconnectAudioPcon, (), (override));
};
