// The ledger of the working files that this run created. It owns the rule
// of what a run that does not succeed leaves behind.
#pragma once

#include <string>
#include <vector>

namespace reelpack {

class working_ledger {
public:
    // This run made, or is about to make, name: it is the run's own.
    void note_created(const std::string& name);
    // name is no longer the run's to remove: it is gone, or final.
    void forget(const std::string& name);
    // name was the input of the step that failed. A failed run keeps it, so
    // that the user can look at it; an interrupted run removes it too.
    void keep_failed_input(const std::string& name);
    // The run has succeeded: whatever is still listed is final.
    void commit();

    // Removes the files of a run that did not succeed, as the rule above
    // says, ignoring names that are already gone.
    void remove_created(bool interrupted) noexcept;

    // Whether name is listed as this run's own.
    bool owns(const std::string& name) const;

private:
    std::vector<std::string> created_;
    std::vector<std::string> failed_inputs_;
};

}  // namespace reelpack
