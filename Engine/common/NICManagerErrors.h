#pragma once
// Results and error codes of the network-interface manager (CNICManager and
// its implementations). Operations return 0 on success; the codes below are
// also stored with CNICManager::SetErrorCode where the operation says so.

constexpr int kNICResult_Success = 0;
constexpr int kNICResult_Cancelled = 1;            // a join cancelled between tries
constexpr int kNICError_Failed = -1;               // no selected Wi-Fi interface, no back end, bad text
constexpr int kNICError_NotSupported = -2;         // the base class answers no current network
constexpr int kNICError_BadIndex = -4;             // index outside the interface or network list
constexpr int kNICError_Unsupported = -5;          // scan kind, environment command or interface type
constexpr int kNICError_JoinFailed = -302;         // every join try failed, or the time limit ended them
constexpr int kNICError_NoSelectedNIC = -307;      // no selected interface record
constexpr int kNICError_NoPassPhrase = -309;       // no pass phrase for a secured join; keychain query failed
constexpr int kNICError_KeychainWrite = -310;      // writing or removing the keychain item failed
constexpr int kNICError_NotWireless = -318;        // the selected interface is not Wi-Fi
constexpr int kNICError_NoWLANService = -319;      // no Wi-Fi back end
constexpr int kNICError_PowerNotSwitchable = -324; // the system cannot switch the radio
constexpr int kNICError_PowerSwitchFailed = -325;  // switching the radio failed

// Interface states of CheckNICState and CheckNICStateSelected.
constexpr int kNICState_Valid = 0;                 // an interface with a non-zero IPv4 address
constexpr int kNICState_NoAddress = 1;             // interfaces, none with an address
constexpr int kNICState_NoInterface = 2;           // no interface (selected)
