// The report on standard output: the header fields with their meaning, a
// table of frames, the totals, the memory a preload takes and the verdict.
// Defects and warnings go to standard error as they are found, each naming
// the image and, for a defect, the offset.
#pragma once

#include <string>

#include "inspect/image_check.h"

namespace reelinspect {

// What a flag byte means to the console, by field name and value; for a
// value other than 0 or 1 it says that it is no flag.
std::string flag_meaning(const std::string& field, unsigned value);

class report_printer : public check_observer {
public:
    explicit report_printer(std::string image_name);
    // Prints the first line; call before the check.
    void begin(std::uint64_t file_size);
    void on_header(const reelpack::image_header& header) override;
    void on_record(const record_entry& record) override;
    void on_defect(const image_defect& defect) override;
    void on_warning(const std::string& text) override;
    // Prints the record count, totals, preload and verdict lines.
    void finish(const check_summary& summary);

private:
    std::string name_;
    bool table_started_ = false;
};

}  // namespace reelinspect
