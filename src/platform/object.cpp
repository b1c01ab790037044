/*
 * Maps class names to factories in one process-wide table, so objects can be created from a name
 * known only at run time. Each operation takes the table's mutex.
 */
#include "platform/object.h"

#include <map>
#include <mutex>

namespace exhibra::platform {
namespace {

struct Table {
    std::mutex mutex;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, ObjectFactory, std::less<>> factories;
};

Table& TheTable() {
    // Built on first use, so registration works even during static initialisation.
    static Table table;
    return table;
}

}  // namespace

void ClassRegistry::Register(std::string name, ObjectFactory factory) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    // Registering a name again replaces its factory.
    table.factories[std::move(name)] = std::move(factory);
}

bool ClassRegistry::IsRegistered(std::string_view name) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    return table.factories.find(name) != table.factories.end();
}

std::shared_ptr<Object> ClassRegistry::Create(std::string_view name) {
    ObjectFactory factory;
    {
        Table& table = TheTable();
        std::lock_guard lock(table.mutex);
        auto found = table.factories.find(name);
        if (found == table.factories.end())
            return nullptr;
        factory = found->second;
    }
    // Outside the lock: a constructor may itself create registered classes.
    return factory();
}

std::vector<std::string> ClassRegistry::Names() {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    std::vector<std::string> names;
    for (const auto& [name, factory] : table.factories)
        names.push_back(name);
    // Sorted, as the map keeps its keys in order.
    return names;
}

}  // namespace exhibra::platform
