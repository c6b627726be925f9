#pragma once
// An IPv4 or IPv6 address with a port, held as a socket address ready for the
// socket calls, with its text forms and a flag that keeps it out of projector
// search. Valid: IPv4 with a non-zero address, or IPv6 with a non-zero byte.
#include <netinet/in.h>
#include <sys/socket.h>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CIPAddress {
public:
    // Longest address text (45 characters) plus the terminator.
    static constexpr unsigned int kTextSize = 46;

    CIPAddress();
    CIPAddress(char const* text, unsigned short port);
    CIPAddress(wchar_t const* text, unsigned short port);
    CIPAddress(unsigned char const* bytes, unsigned int count, unsigned short port, bool hostOrder);
    CIPAddress(const CIPAddress& other);
    CIPAddress& operator=(const CIPAddress& other);
    virtual ~CIPAddress();

    bool SetAddr(char const* text);
    bool SetAddr(wchar_t const* text);
    bool SetAddr(unsigned char const* bytes, unsigned int count);
    bool SetAddr(unsigned int const* words, unsigned int count);
    bool SetAddr(unsigned int networkOrderIPv4);
    bool SetAddr(sockaddr const* address, unsigned int length);
    bool SetPort(unsigned short port, bool hostOrder);
    void SetInvalid();
    void SetOutOfSearch(bool outOfSearch);
    void Copy(CIPAddress& other);
    void Copy(CIPAddress* other);

    bool IsIPv4() const;
    bool IsIPv6() const;
    bool IsValid() const;
    bool IsInvalid() const;
    int GetFamily() const;
    sockaddr* GetSockaddr(int& length);
    sockaddr* GetSockaddr();
    char const* GetString() const;
    wchar_t const* GetWString() const;
    bool GetString(char* output, unsigned int size) const;
    void GetStringU15(char* output) const;    // 16 bytes
    void GetStringU15(wchar_t* output) const; // 16 characters
    unsigned short GetPort() const;
    unsigned short GetPortNB() const;
    bool GetPortNB(unsigned char* output) const;
    unsigned int GetAddrN32() const;
    bool GetAddrNB(unsigned char* output, unsigned int size) const;
    bool GetAddrN16(unsigned short* output, unsigned int count) const;
    bool GetAddrN32(unsigned int* output, unsigned int count) const;
    bool IsOutOfSearch() const;

    bool Equals(CIPAddress& other, bool comparePort);
    bool Equals(sockaddr_storage const* address);
    bool Equals(unsigned char const* bytes, unsigned int count);
    bool Equals(unsigned int const* words, unsigned int count);
    bool IsSameSubnet(CIPAddress& other, CIPAddress& mask);

private:
    void Clear();
    void RebuildTexts();
    const unsigned char* AddressBytes() const; // 4 or 16 bytes, null without family
    unsigned int AddressSize() const;          // 4, 16 or 0
    unsigned short StoredPort() const;         // network order, whatever the family

    sockaddr_storage m_addr;
    bool m_bOutOfSearch;
    char m_szAddr[kTextSize];
    wchar_t m_wszAddr[kTextSize];
};
