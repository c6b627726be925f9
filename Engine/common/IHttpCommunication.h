#pragma once
// One HTTP session that performs a synchronous POST. Not deleted through
// this interface.
class IHttpCommunication {
public:
    // User agent and three setting strings.
    virtual bool OpenSession(wchar_t* userAgent, wchar_t* setting1, wchar_t* setting2, wchar_t* setting3) = 0;
    virtual void CloseSession() = 0;
    // Address and text body.
    virtual bool PostRequest(wchar_t* address, wchar_t* body) = 0;
    // Address, body bytes and their count.
    virtual bool PostRequest(wchar_t* address, unsigned char* body, int length) = 0;
    virtual void DisConnect() = 0;

protected:
    ~IHttpCommunication() = default;
};
