// The name that the image has while it is being built:
// ".boot_animation.img." and six letters or digits.
#pragma once

#include <string>

namespace reelpack {

// Refuses with run_failure a source whose own name (after its directory
// part) has the shape of the temporary image's name, matched without
// regard to case: a run's sweep of the images that killed runs left looks
// at every such name, so none of them may be a user's frame.
void refuse_temporary_image_name(const std::string& source);

}  // namespace reelpack
