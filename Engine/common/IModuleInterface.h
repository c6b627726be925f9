#pragma once
// Empty base of the engine's module interfaces (projection controller,
// network manager, engine facade): modules are deleted through it.
#include "Base/LumoraExport.h"

class LUMORA_EXPORT IModuleInterface {
public:
    virtual ~IModuleInterface() {}
};
