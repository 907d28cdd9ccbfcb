#include "runtime/Singletons.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace rt {
namespace {

struct Entry {
    const void* key;
    std::function<void()> reset;
};

std::vector<Entry>& entries() {
    static auto* list = new std::vector<Entry>;  // never destroyed, as the objects it names
    return *list;
}

}  // namespace

void Singletons::add(const void* key, std::function<void()> reset) {
    auto& list = entries();
    std::erase_if(list, [key](const Entry& e) { return e.key == key; });
    list.push_back({key, std::move(reset)});
}

void Singletons::resetAll() {
    // A copy: a reset may make another singleton, which registers itself.
    std::vector<Entry> list = entries();
    for (auto it = list.rbegin(); it != list.rend(); ++it) it->reset();
}

}  // namespace rt
