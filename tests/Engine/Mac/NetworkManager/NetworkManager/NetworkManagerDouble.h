/*
 * Replaces the manager's NIC-manager factory so each manager it creates is a FakeNICManager,
 * prepared by script and kept in nic; made and madeFor count creations and the last find mode. The
 * destructor drops the manager before restoring the previous factory.
 */
#pragma once
// The network-manager fixture whose NIC manager is the scripted double.
#include <functional>

#include "FakeNICManager.h"
#include "NetworkManagerTestSupport.h"

namespace lumora::test {

class NetworkManagerDouble : public NetworkManagerTest {
protected:
    explicit NetworkManagerDouble(lumora::platform::Clock* installed = nullptr) : NetworkManagerTest(installed)
    {
        previous = CNetworkManager::InstallNICManagerFactoryForTesting([this](int findMode) -> CNICManager* {
            ++made;
            madeFor = findMode;
            auto* created = new FakeNICManager();
            if (script)
                script(*created);
            nic = created;
            return created;
        });
    }
    ~NetworkManagerDouble() override
    {
        manager.reset();
        CNetworkManager::InstallNICManagerFactoryForTesting(previous);
    }

    NICManagerFactory previous;
    std::function<void(FakeNICManager&)> script;
    FakeNICManager* nic = nullptr;
    int made = 0;
    int madeFor = -1;
};

} // namespace lumora::test
