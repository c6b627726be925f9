#pragma once
// What a search pass asks of the object that runs it (the network manager).

class ISearchPassOwner {
public:
    virtual ~ISearchPassOwner() = default;
    // The search runs over the USB dongle or the pseudo dongle.
    virtual bool IsMartenMode() = 0;
    // The UDP receive thread of the searched interface is running.
    virtual bool IsRunUDPServer() = 0;
};
