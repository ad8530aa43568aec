// The compressed records of a stage that compresses while its frames
// flow, handed over to the image in index order as soon as each is
// complete, while the compressions end in any order.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "names/frame_pattern.h"

namespace reelpack {

// Takes one complete compressed record, the next in index order (see
// image/image_under_way.h); empty when the records wait for the image
// stage. It throws nothing.
using record_sink = std::function<void(const std::string& record)>;

class record_handover {
public:
    // compressed names the records: frame 0 is handed over first.
    record_handover(record_sink sink, frame_pattern compressed)
        : sink_(std::move(sink)), compressed_(std::move(compressed)) {}
    // The record of the frame at index is complete: it and those after it
    // that are complete too go to the sink once every earlier one has.
    void complete(std::int64_t index) {
        if (!sink_) return;
        waiting_.insert(index);
        while (!waiting_.empty() && *waiting_.begin() == next_) {
            sink_(compressed_.name(static_cast<std::int32_t>(next_)));
            waiting_.erase(waiting_.begin());
            ++next_;
        }
    }

private:
    record_sink sink_;
    frame_pattern compressed_;
    std::int64_t next_ = 0;
    std::set<std::int64_t> waiting_;
};

}  // namespace reelpack
