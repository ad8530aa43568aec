/*
 * Keeps the names of a run's own files, each at most once, until they are forgotten, committed as
 * final or removed.
 */
#include "run/working_ledger.h"

#include <algorithm>

#include "files/name_changes.h"

namespace reelpack {

void working_ledger::note_created(const std::string& name) {
    if (!owns(name)) created_.push_back(name);
}

void working_ledger::forget(const std::string& name) {
    created_.erase(std::remove(created_.begin(), created_.end(), name), created_.end());
}

void working_ledger::commit() { created_.clear(); }

bool working_ledger::owns(const std::string& name) const {
    return std::find(created_.begin(), created_.end(), name) != created_.end();
}

void working_ledger::remove_created() noexcept {
    for (const std::string& name : created_) remove_quietly(name);
    // With the list emptied, a second call removes nothing.
    commit();
}

}  // namespace reelpack
