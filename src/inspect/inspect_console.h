// reelinspect writes its lines through the shared console module: the report
// on standard output, the live line there only while it is a terminal, and
// defects, warnings and errors on standard error as "reelinspect: ..." lines.
#pragma once

#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"

namespace reelinspect {

using reelpack::end_live_line;
using reelpack::flush_output;
using reelpack::live_line_shown;
using reelpack::print_line;
using reelpack::print_text;
using reelpack::printable;
using reelpack::report_error;
using reelpack::report_usage_error;
using reelpack::report_warning;
using reelpack::run_failure;
using reelpack::show_live_line;

}  // namespace reelinspect
