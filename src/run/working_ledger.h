// The ledger of the working files that this run created. It owns the rule
// of what a run that does not succeed leaves behind: nothing of its own.
// Every file that the run made, or was about to make, goes: the input of a
// failed step and a program's partial output as well, also when the run
// was interrupted or its standard output went away. A working file that an
// earlier run left and this run writes over is the run's own from then on.
// Nothing that the run did not note here is ever removed.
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
    // The run has succeeded: whatever is still listed is final.
    void commit();

    // Removes every file that is still listed, ignoring names that are
    // already gone: the end of a run that did not succeed.
    void remove_created() noexcept;

    // Whether name is listed as this run's own.
    bool owns(const std::string& name) const;

private:
    std::vector<std::string> created_;
};

}  // namespace reelpack
