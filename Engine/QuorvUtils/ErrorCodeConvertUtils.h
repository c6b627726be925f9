#pragma once
// Engine error codes to the listeners' reasons.

class ErrorCodeConvertUtils {
public:
    static int ConvertToConnectFailedReason(int code);
    static int ConvertToDisconnectReason(int code);
    static bool IsNetworkError(int code);
};
