#pragma once
// Observable state: a notifier holds exactly one value, every change replaces
// it as a whole and tells the listeners before the setter returns. Providers
// are named, create their notifier on first use and keep it for the
// container's life. Everything lives on the UI thread; there are no locks.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/common/LumoraExport.h"

namespace lumora::app {

// Ends a listener's subscription when dropped (or on cancel()).
class LUMORA_EXPORT Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }
    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

template<class T>
class StateNotifier {
public:
    using State = T;
    using Listener = std::function<void(const T& previous, const T& next)>;

    explicit StateNotifier(T initial) : m_state(std::move(initial)), m_listeners(std::make_shared<Listeners>()) {}
    virtual ~StateNotifier() = default;
    StateNotifier(const StateNotifier&) = delete;
    StateNotifier& operator=(const StateNotifier&) = delete;

    const T& state() const { return m_state; }

    // The listener is told after every replacement, also when the new value
    // equals the old one.
    Subscription addListener(Listener listener)
    {
        const int id = m_listeners->next++;
        m_listeners->entries.emplace(id, std::make_shared<Listener>(std::move(listener)));
        std::weak_ptr<Listeners> weak = m_listeners;
        return Subscription([weak, id]() {
            if (auto listeners = weak.lock())
                listeners->entries.erase(id);
        });
    }

    size_t listenerCount() const { return m_listeners->entries.size(); }

protected:
    void setState(T next)
    {
        T previous = std::exchange(m_state, std::move(next));
        // A listener may subscribe or unsubscribe others while being told.
        std::vector<std::pair<int, std::weak_ptr<Listener>>> snapshot;
        for (const auto& [id, listener] : m_listeners->entries)
            snapshot.emplace_back(id, listener);
        auto listeners = m_listeners;
        for (const auto& [id, weak] : snapshot) {
            auto listener = weak.lock();
            if (listener && listeners->entries.count(id))
                (*listener)(previous, m_state);
        }
    }

private:
    struct Listeners {
        int next = 0;
        std::map<int, std::shared_ptr<Listener>> entries;
    };
    T m_state;
    std::shared_ptr<Listeners> m_listeners;
};

// A named, application-wide provider of one notifier type.
template<class N>
struct NotifierProvider {
    std::string name;
    std::function<std::unique_ptr<N>()> create;
};

// Holds the notifiers of the providers that have been used.
class LUMORA_EXPORT ProviderContainer {
public:
    ProviderContainer() = default;
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    template<class N>
    N& notifier(const NotifierProvider<N>& provider)
    {
        auto found = m_notifiers.find(provider.name);
        if (found == m_notifiers.end()) {
            std::shared_ptr<N> created(provider.create());
            found = m_notifiers.emplace(provider.name, std::shared_ptr<void>(created, created.get())).first;
        }
        return *static_cast<N*>(found->second.get());
    }

    bool exists(const std::string& name) const { return m_notifiers.count(name) > 0; }

private:
    std::map<std::string, std::shared_ptr<void>> m_notifiers;
};

// A component's access to the providers: `read` the value now, `watch` it
// (the component's rebuild runs after every change), `listen` to changes.
// Subscriptions end with the reference.
class LUMORA_EXPORT ProviderRef {
public:
    explicit ProviderRef(ProviderContainer& container, std::function<void()> rebuild = {})
        : m_container(container), m_rebuild(std::move(rebuild))
    {
    }

    template<class N>
    typename N::State read(const NotifierProvider<N>& provider)
    {
        return m_container.notifier(provider).state();
    }

    template<class N>
    N& notifier(const NotifierProvider<N>& provider)
    {
        return m_container.notifier(provider);
    }

    template<class N>
    typename N::State watch(const NotifierProvider<N>& provider)
    {
        N& notifier = m_container.notifier(provider);
        if (m_rebuild && m_watched.insert(provider.name).second) {
            m_subscriptions.push_back(notifier.addListener(
                [rebuild = m_rebuild](const typename N::State&, const typename N::State&) { rebuild(); }));
        }
        return notifier.state();
    }

    template<class N>
    void listen(const NotifierProvider<N>& provider,
                std::function<void(const typename N::State& previous, const typename N::State& next)> listener)
    {
        m_subscriptions.push_back(m_container.notifier(provider).addListener(std::move(listener)));
    }

    ProviderContainer& container() { return m_container; }

private:
    ProviderContainer& m_container;
    std::function<void()> m_rebuild;
    std::set<std::string> m_watched;
    std::vector<Subscription> m_subscriptions;
};

} // namespace lumora::app
