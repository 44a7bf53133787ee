#pragma once

#include "kernel/Executionner.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace Tolvane
{
/** The run-time skin class of a view (script panel items take theirs from their description),
    with the registry of the properties objects read for such classes. */
class Named
{
public:
    explicit Named(std::string name = {}) : className(std::move(name)) {}
    virtual ~Named() = default;
    [[nodiscard]] const std::string& getClassName() const noexcept { return className; }
    void setClassName(std::string n) { className = std::move(n); }

    /** Base of the properties objects kept in the registry. */
    class NamedProperties
    {
    public:
        virtual ~NamedProperties() = default;
    };

    /** One properties object per class, variant and kind, made on first request and frozen:
        files merged later do not change it. Process-wide; torn down with the singletons. */
    class Registry
    {
    public:
        [[nodiscard]] static Registry* instance() { return Executionner<Registry>::instance(); }

        /** The object of type T under the key class name + variant text + kind (no separators).
            An object of another type under that key is replaced; T is built from (view, variant). */
        template <typename T>
        T* getProperties(const Named& view, const std::string& variantText, const char* kind = nullptr)
        {
            std::string key = view.getClassName() + variantText;
            if (kind != nullptr)
                key += kind;
            auto& slot = objects[key];
            if (auto* existing = dynamic_cast<T*>(slot.get()))
                return existing;
            slot = std::make_unique<T>(view, variantText);
            return static_cast<T*>(slot.get());
        }
        [[nodiscard]] std::size_t size() const noexcept { return objects.size(); }

    private:
        std::unordered_map<std::string, std::unique_ptr<NamedProperties>> objects;
    };

private:
    std::string className;
};
} // namespace Tolvane
