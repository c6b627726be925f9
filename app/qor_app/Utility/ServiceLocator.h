#pragma once
// The process-wide service locator, keyed by type. Start-up fills it in a
// fixed order; everything else looks services up. Used on the UI thread only.
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "Engine/common/LumoraExport.h"

namespace lumora::app {

class LUMORA_EXPORT ServiceLocator {
public:
    static ServiceLocator& instance();

    // Registers (or replaces) the service under type T.
    template<class T>
    void registerSingleton(std::shared_ptr<T> service)
    {
        m_services[std::type_index(typeid(T))] = std::move(service);
    }

    template<class T>
    bool isRegistered() const
    {
        return m_services.count(std::type_index(typeid(T))) > 0;
    }

    // Throws std::out_of_range when nothing is registered under T.
    template<class T>
    std::shared_ptr<T> get() const
    {
        auto found = m_services.find(std::type_index(typeid(T)));
        if (found == m_services.end())
            throw std::out_of_range(std::string("no service registered for ") + typeid(T).name());
        return std::static_pointer_cast<T>(found->second);
    }

    template<class T>
    void unregister()
    {
        m_services.erase(std::type_index(typeid(T)));
    }

    // Forgets every service (tests and the exit sequence).
    void reset() { m_services.clear(); }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
};

} // namespace lumora::app
