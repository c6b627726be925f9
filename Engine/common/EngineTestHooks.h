#pragma once
// Test-only hook of the engine library: the factories of the engine's two
// halves. Empty factories restore the production ones. Engines that create
// their halves afterwards use them.
#include <functional>

#include "Base/LumoraExport.h"

class INetworkManager;
class IProjectionController;

using EngineNetworkManagerFactory = std::function<INetworkManager*()>;
using EngineControllerFactory = std::function<IProjectionController*()>;

LUMORA_TEST_HOOK void InstallEngineHalfFactoriesForTesting(EngineNetworkManagerFactory networkManager,
                                                        EngineControllerFactory controller);
