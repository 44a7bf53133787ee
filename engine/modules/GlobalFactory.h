#pragma once

#include "kernel/Executionner.h"

#include <map>
#include <utility>

namespace Tolvane
{
/** A registry from key to (creator, info). A creator is a plain function that builds a new T
    from Args (the caller owns the result) or returns null. Main thread only; no lock. */
template <typename T, typename Info, typename Key, typename... Args>
class Factory
{
public:
    using Creator = T* (*)(Args...);

    struct Entry
    {
        Creator creator = nullptr;
        Info info{};
    };

    Factory() = default;
    virtual ~Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    /** Inserts key → (creator, info) unless key is present: a second registration of a key is
        ignored and the first stays. True when inserted. */
    bool registerCreator(const Key& key, Creator creator, Info info)
    {
        return registry.emplace(key, Entry{creator, info}).second;
    }

    /** The entry of key, or null. */
    [[nodiscard]] const Entry* find(const Key& key) const
    {
        auto it = registry.find(key);
        return it == registry.end() ? nullptr : &it->second;
    }

    /** Calls the creator of key (the default creator when key is missing) with args. */
    T* create(const Key& key, Args... args) const
    {
        const Entry* entry = find(key);
        const Creator creator = entry != nullptr ? entry->creator : defaultCreator;
        return creator != nullptr ? creator(std::forward<Args>(args)...) : nullptr;
    }

    /** Every entry, in ascending key order. */
    [[nodiscard]] const std::map<Key, Entry>& getRegistry() const noexcept { return registry; }

protected:
    std::map<Key, Entry> registry;
    Creator defaultCreator = nullptr;
    Info defaultInfo{};
};

/** The process-wide Factory of its parameters, held by the singleton registry. Its default
    creator returns null. */
template <typename T, typename Default, typename Info, typename Key, typename... Args>
class GlobalFactory : public Factory<T, Info, Key, Args...>
{
public:
    GlobalFactory() { this->defaultCreator = [](Args...) -> T* { return nullptr; }; }

    /** The process-wide instance, created (and its holder registered) on first use. */
    static GlobalFactory* instance() { return Executionner<GlobalFactory>::instance(); }
};

/** The interface through which modules of one kind are created by key. */
template <typename T, typename Info, typename Key, typename... Args>
class InternalPluginFactory
{
public:
    virtual ~InternalPluginFactory() = default;
    /** A new object owned by the caller, or null when key names nothing this factory makes. */
    virtual T* createPlugin(const Key& key, Args... args) = 0;
};

/** The process-wide plug-in factory over the GlobalFactory of the same parameters. */
template <typename T, typename Default, typename Info, typename Key, typename... Args>
class GlobalPluginFactory : public InternalPluginFactory<T, Info, Key, Args...>
{
public:
    using Registry = GlobalFactory<T, Default, Info, Key, Args...>;

    /** Takes (creating on first use) the GlobalFactory, so its holder is registered before
        this factory's and teardown destroys this factory first. */
    GlobalPluginFactory() : factory(Registry::instance()) {}

    /** The process-wide plug-in factory. queryOnly: never create (may answer null). */
    static GlobalPluginFactory* instance(bool queryOnly = false)
    {
        return queryOnly ? Executionner<GlobalPluginFactory>::existing() : Executionner<GlobalPluginFactory>::instance();
    }

    /** Looks key up (exact byte-wise match) and calls its creator, else the default creator;
        null when nothing was made. A miss is not an error and is not reported. */
    T* createPlugin(const Key& key, Args... args) override { return factory->create(key, std::forward<Args>(args)...); }

    [[nodiscard]] Registry* getRegistry() const noexcept { return factory; }

private:
    Registry* factory;
};
} // namespace Tolvane
