#pragma once
#include <string>
#include <vector>

namespace gw {

// A named list of objects the user means to image, as the store keeps it.
struct TargetList {
    long long id = 0;
    std::string name;
    std::string created_at;  // UTC "YYYY-MM-DDTHH:MM:SS"
    long long entries = 0;   // how many objects it holds
};

// One object of a list. `object_id` may name no object any more (a deleted own target, an id
// from another PC's catalogue): the entry stays and is shown as unknown.
struct TargetListEntry {
    std::string object_id;
    std::string note;
    long long position = 0;  // the list's order, from 0
    std::string added_at;
};

// How adding an object to a list went.
enum class EntryAdded { Added, AlreadyThere, NoSuchList };

}  // namespace gw
