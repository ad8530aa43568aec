// reelinspect writes its lines through the shared console module: the report
// on standard output, progress there only while it is a terminal, and
// defects, warnings and errors on standard error as "reelinspect: ..." lines.
#pragma once

#include "console/live_line.h"
#include "console/messages.h"

namespace reelinspect {

using reelpack::end_progress;
using reelpack::flush_output;
using reelpack::print_line;
using reelpack::print_text;
using reelpack::printable;
using reelpack::progress_shown;
using reelpack::report_error;
using reelpack::report_usage_error;
using reelpack::report_warning;
using reelpack::run_failure;
using reelpack::show_progress;

}  // namespace reelinspect
