#include "stages/frame_steps.h"

#include <deque>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/interruption.h"
#include "files/name_changes.h"
#include "names/frame_file.h"

namespace reelpack {

namespace {

struct step {
    child_handle child;
    std::function<void(const program_outcome&)> end;
    bool reaped = false;  // the child has ended and outcome holds how
    program_outcome outcome;
};

// The steps that have begun and not yet ended, in index order.
class step_queue {
public:
    explicit step_queue(unsigned limit)
        : limit_(limit < 1 ? 1 : limit),
          // Children that end early wait here for the lower indices; the
          // window keeps that waiting, and its memory, bounded.
          window_(4 * limit_) {}
    step_queue(const step_queue&) = delete;
    step_queue& operator=(const step_queue&) = delete;
    ~step_queue() { abandon(); }

    std::size_t running() const { return running_; }
    // A child ended without success; its step fails when its turn comes.
    bool child_failed() const { return child_failed_; }
    // Waiting or ending a step threw: nothing more is ended.
    bool stopped() const { return stopped_; }

    // Takes a step whose child runs. Returns when fewer than limit children
    // run, having ended every step whose turn came.
    void add(started_step started) {
        step added;
        added.child = started.child;
        added.end = std::move(started.end);
        steps_.push_back(std::move(added));
        ++running_;
        while (running_ >= limit_ || steps_.size() >= window_) wait_for_one();
    }

    // Waits for every child and ends every step, in index order. Once the
    // queue has stopped it ends nothing more.
    void settle() {
        while (!stopped_ && !steps_.empty()) wait_for_one();
    }

private:
    void wait_for_one() {
        try {
            if (running_ > 0) reap_one();
            while (!steps_.empty() && steps_.front().reaped) {
                step done = std::move(steps_.front());
                steps_.pop_front();
                done.end(done.outcome);
            }
        } catch (...) {
            stopped_ = true;
            throw;
        }
    }

    // Waits until one of the running children ends and records how.
    void reap_one() {
        std::vector<step*> running;
        std::vector<child_handle> children;
        for (step& s : steps_) {
            if (s.reaped) continue;
            running.push_back(&s);
            children.push_back(s.child);
        }
        auto [position, outcome] = wait_for_any(children);
        step* ended = running[position];
        ended->reaped = true;
        ended->outcome = outcome;
        --running_;
        if (!succeeded(ended->outcome)) child_failed_ = true;
        throw_if_interrupted();
    }

    // Waits for every child that still runs, without ending its step.
    void abandon() noexcept {
        for (step& s : steps_) {
            if (s.reaped) continue;
            collect_program(s.child);
            s.reaped = true;
        }
        running_ = 0;
    }

    std::size_t limit_;
    std::size_t window_;
    std::deque<step> steps_;
    std::size_t running_ = 0;
    bool child_failed_ = false;
    bool stopped_ = false;
};

}  // namespace

void finish_frame_step(working_ledger& ledger, const std::string& program, const program_outcome& outcome,
                       const std::string& input, const std::string& output, bool remove_input) {
    if (!succeeded(outcome))
        throw run_failure(program + " failed on " + quoted(input) + " (" + describe_outcome(outcome) + ")");
    if (!frame_file_exists(output)) throw run_failure(program + " left no " + quoted(output) + " from " + quoted(input));
    if (remove_input) {
        remove_file(input);
        ledger.forget(input);
    }
}

unsigned step_limit(const run_settings& settings) { return settings.parallel ? online_cpus() : 1u; }

std::int32_t run_frame_steps(const frame_pattern& pattern, unsigned limit, const step_beginning& begin,
                             std::int32_t count) {
    step_queue queue(limit);
    std::int64_t next = 0;  // the index whose name the walk looks at next
    for (;;) {
        // Whether children ran while the walk looked at the name of next.
        bool looked_while_running = false;
        bool beginning = false;
        try {
            std::int32_t end = walk_frames(pattern, [&](std::int32_t index, const std::string& name) {
                // A child has failed: begin nothing more. Settling ends the
                // steps in index order and throws the first failure.
                if (queue.child_failed()) queue.settle();
                beginning = true;
                started_step started = begin(index, name);
                beginning = false;
                queue.add(std::move(started));
                next = static_cast<std::int64_t>(index) + 1;
                looked_while_running = queue.running() > 0;
            }, static_cast<std::int32_t>(next), count);
            queue.settle();
            if (!looked_while_running) return end;
        } catch (const run_failure&) {
            // A step's ending or an interruption: the queue has stopped.
            if (queue.stopped()) throw;
            // The beginning or the look failed with earlier steps running;
            // a failure of theirs comes first in index order.
            queue.settle();
            if (beginning || !looked_while_running || next > max_frame_index) throw;
        }
        // The walk ended, or failed, at a name that was looked at while
        // earlier children ran. They have all ended now, so look at it
        // again, as the sequential walk looks only after they have ended.
    }
}

}  // namespace reelpack
