/*
 * Finds texts by module and number: find_string gets the module's table from table_of and searches
 * it by halving, and load_string copies the result into a buffer. The kernel's table is merged and
 * checked at compile time, so reading it takes no lock. Tables registered by the host sit in
 * gRegistry under gRegistryMutex. Only spans are stored, so the host's arrays and texts must stay
 * alive while a lookup or a returned pointer uses them.
 */
#include "platform/string_table.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <vector>

#include "platform/text.h"

namespace klv::platform {
namespace {

constexpr StringEntry kMessages[] = {
#include "messages.inc"
};

constexpr StringEntry kMidiNames[] = {
#include "midi_names.inc"
};

constexpr size_t kKernelCount = std::size(kMessages) + std::size(kMidiNames);

// Strictly ascending, so equal ids fail too; lookup depends on this order. An empty span passes,
// which lets it reach the removal step of register_string_table.
constexpr bool ids_ascending(std::span<const StringEntry> entries) {
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i - 1].id >= entries[i].id) {
            return false;
        }
    }
    return true;
}

// The kernel's table: both resource lists merged into one array sorted by id.
constexpr std::array<StringEntry, kKernelCount> merge_kernel_tables() {
    std::array<StringEntry, kKernelCount> merged{};
    // Both lists must already be sorted by id. An id present in both ends up side by side and
    // fails the static_assert below.
    std::merge(std::begin(kMessages), std::end(kMessages), std::begin(kMidiNames),
               std::end(kMidiNames), merged.begin(),
               [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    return merged;
}

constexpr std::array<StringEntry, kKernelCount> kKernelTable = merge_kernel_tables();
static_assert(ids_ascending(kKernelTable), "string ids must be unique");

struct ModuleTable {
    KLVHMODULE module;
    std::span<const StringEntry> entries;
};

// Tables the host registered for its own modules.
std::mutex gRegistryMutex;
std::vector<ModuleTable> gRegistry;

std::span<const StringEntry> table_of(KLVHMODULE module) {
    if (module == KLV_MODULE_KERNEL) {
        return kKernelTable;
    }
    std::lock_guard lock(gRegistryMutex);
    for (const ModuleTable& table : gRegistry) {
        if (table.module == module) {
            return table.entries;
        }
    }
    return {};
}

// The search stops at the first id not below the wanted one, which may be a larger one: with 10,
// 20 and 30, asking for 25 lands on 30 and gives null.
const char* lookup(std::span<const StringEntry> entries, uint32_t id) {
    const auto found = std::lower_bound(
        entries.begin(), entries.end(), id,
        [](const StringEntry& entry, uint32_t wanted) { return entry.id < wanted; });
    return (found != entries.end() && found->id == id) ? found->text : nullptr;
}

} // namespace

const char* find_string(KLVHMODULE module, uint32_t id) {
    return lookup(table_of(module), id);
}

uint32_t load_string(KLVHMODULE module, uint32_t id, std::span<char> out) {
    const char* text = find_string(module, id);
    return copy_text(text != nullptr ? text : "", out);
}

bool register_string_table(KLVHMODULE module, std::span<const StringEntry> entries) {
    if (module == KLV_MODULE_KERNEL || !ids_ascending(entries)) {
        return false;
    }
    // Null texts are refused because find_string returns null to mean that there is no such
    // string.
    if (std::any_of(entries.begin(), entries.end(),
                    [](const StringEntry& entry) { return entry.text == nullptr; })) {
        return false;
    }
    std::lock_guard lock(gRegistryMutex);
    const auto existing = std::find_if(gRegistry.begin(), gRegistry.end(),
                                       [&](const ModuleTable& t) { return t.module == module; });
    if (entries.empty()) {
        if (existing != gRegistry.end()) {
            gRegistry.erase(existing);
        }
        return true;
    }
    if (existing != gRegistry.end()) {
        existing->entries = entries;
        return true;
    }
    try {
        gRegistry.push_back(ModuleTable{module, entries});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace klv::platform
