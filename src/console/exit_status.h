// The process exit statuses of reelpack. reelinspect has its own.
#pragma once

namespace reelpack {

enum exit_status : int {
    exit_image_written = 0,  // boot_animation.img was written
    exit_answered = 0,       // --help or --version was answered
    exit_failure = 1,        // any other failure; one line on standard error
    exit_usage = 255,        // a usage text was printed (the -1 of old)
};

}  // namespace reelpack
