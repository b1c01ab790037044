// The base of platform objects and the registry that creates classes by their registered name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace exhibra::platform {

// Delegates, controllers and other objects the platform may hold or create by name.
class Object {
  public:
    virtual ~Object() = default;
};

using ObjectFactory = std::function<std::shared_ptr<Object>()>;

// Process-wide, like a language runtime's class table. Thread-safe.
class ClassRegistry {
  public:
    // A second registration under one name replaces the first.
    static void Register(std::string name, ObjectFactory factory);
    static bool IsRegistered(std::string_view name);
    // Null when no class has that name.
    static std::shared_ptr<Object> Create(std::string_view name);
    static std::vector<std::string> Names();
};

// Registers T under a name at static initialisation: `ClassRegistration<Foo> reg("Foo");`.
template <typename T>
struct ClassRegistration {
    explicit ClassRegistration(std::string name) {
        ClassRegistry::Register(std::move(name), [] { return std::make_shared<T>(); });
    }
};

}  // namespace exhibra::platform
