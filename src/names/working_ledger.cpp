/*
 * Keeps the names that a run created and, as a subset of them, the inputs of failed steps.
 * remove_created deletes the first list and spares the second unless the run was interrupted.
 */
#include "names/working_ledger.h"

#include <algorithm>

#include "files/file_status.h"

namespace reelpack {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void unlist(std::vector<std::string>& names, const std::string& name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

}  // namespace

void working_ledger::note_created(const std::string& name) {
    if (!listed(created_, name)) created_.push_back(name);
    // A file made anew is no longer the input that failed, so it loses that protection.
    unlist(failed_inputs_, name);
}

void working_ledger::forget(const std::string& name) {
    unlist(created_, name);
    unlist(failed_inputs_, name);
}

void working_ledger::keep_failed_input(const std::string& name) {
    // A name that the run did not create, such as a user's source, is ignored here.
    if (listed(created_, name) && !listed(failed_inputs_, name)) failed_inputs_.push_back(name);
}

void working_ledger::commit() {
    created_.clear();
    failed_inputs_.clear();
}

bool working_ledger::owns(const std::string& name) const { return listed(created_, name); }

void working_ledger::remove_created(bool interrupted) noexcept {
    for (const std::string& name : created_)
        if (interrupted || !listed(failed_inputs_, name)) remove_quietly(name);
    // Empties both lists, so a second call removes nothing.
    commit();
}

}  // namespace reelpack
