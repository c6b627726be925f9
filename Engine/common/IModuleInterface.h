#pragma once
// Empty base of the engine's module interfaces (network manager, projection
// controller, engine facade): lets the engine hold and delete any of them
// through one type.
class IModuleInterface {
public:
    virtual ~IModuleInterface() = default;
};
