// The process exit statuses of reelinspect.
#pragma once

namespace reelinspect {

enum inspect_exit_status : int {
    exit_well_formed = 0,  // the image is well-formed; any output asked for was written
    exit_failure = 1,      // the image is malformed, or a step failed
    exit_usage_error = 2,  // the command line is wrong; the usage text is on standard error
};

}  // namespace reelinspect
