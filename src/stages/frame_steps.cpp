#include "stages/frame_steps.h"

#include <deque>
#include <exception>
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
    std::int32_t index = 0;
    child_handle child;
    std::function<void(const program_outcome&)> end;
    bool reaped = false;  // the child has ended and outcome holds how
    program_outcome outcome;
};

// The steps that have begun and not yet ended, in index order: the frames'
// first steps and, when the run has them, their second steps, each begun
// once the frame's first step has ended and a child may start.
class step_queue {
public:
    step_queue(unsigned limit, const follow_beginning& then)
        : limit_(limit < 1 ? 1 : limit),
          // Children that end early wait here for the lower indices; the
          // window keeps that waiting, and its memory (and the raw frames
          // that wait for their second step), bounded.
          window_(4 * limit_),
          then_(then) {}
    step_queue(const step_queue&) = delete;
    step_queue& operator=(const step_queue&) = delete;
    ~step_queue() { abandon(); }

    std::size_t running() const { return running_; }
    // A child of a first step ended without success; its step fails when
    // its turn comes.
    bool child_failed() const { return child_failed_; }
    // The failure of a second step, held until the first steps have all
    // ended; null while none failed.
    std::exception_ptr held_failure() const { return held_failure_; }
    // Waiting or ending a step threw: nothing more is ended.
    bool stopped() const { return stopped_; }

    // Takes a first step whose child runs. Returns when fewer than limit
    // children run, having ended every step whose turn came.
    void add(std::int32_t index, started_step started) {
        step added;
        added.index = index;
        added.child = started.child;
        added.end = std::move(started.end);
        firsts_.push_back(std::move(added));
        ++running_;
        while (running_ >= limit_ || backlog() >= window_) wait_for_one();
    }

    // Waits for every child and ends every step, in index order. Once the
    // queue has stopped it ends nothing more.
    void settle() {
        while (!stopped_ && (!firsts_.empty() || !seconds_.empty() || !pending_.empty())) wait_for_one();
    }

private:
    std::size_t backlog() const { return firsts_.size() + seconds_.size() + pending_.size(); }

    void wait_for_one() {
        try {
            start_seconds();
            if (running_ > 0) reap_one();
            end_ready();
            start_seconds();
        } catch (...) {
            stopped_ = true;
            throw;
        }
    }

    // Ends the steps whose turn has come. All first steps come before any
    // second step in the order of a sequential run, so a second step's
    // failure is held and the first steps go on: a first step's failure is
    // thrown before it, and the walk's own end comes first.
    void end_ready() {
        while (!firsts_.empty() && firsts_.front().reaped) {
            step done = std::move(firsts_.front());
            firsts_.pop_front();
            done.end(done.outcome);
            if (then_ && seconds_go_on()) pending_.push_back(done.index);
        }
        while (!seconds_.empty() && seconds_.front().reaped) {
            step done = std::move(seconds_.front());
            seconds_.pop_front();
            // After a failed second step nothing more is ended.
            if (held_failure_) continue;
            try {
                done.end(done.outcome);
            } catch (const run_failure&) {
                held_failure_ = std::current_exception();
            }
        }
        if (!seconds_go_on()) pending_.clear();
    }

    // No step has failed: second steps still begin.
    bool seconds_go_on() const { return !child_failed_ && !second_failed_ && !held_failure_; }

    // Begins the second steps that wait, lowest index first, while a child
    // may start: they come before any new first step, so that the frames
    // waiting for them stay few.
    void start_seconds() {
        while (seconds_go_on() && !pending_.empty() && running_ < limit_) {
            std::int32_t index = pending_.front();
            pending_.pop_front();
            started_step started = then_(index);
            step added;
            added.index = index;
            added.child = started.child;
            added.end = std::move(started.end);
            seconds_.push_back(std::move(added));
            ++running_;
        }
    }

    // Waits until one of the running children ends and records how.
    void reap_one() {
        std::vector<step*> running;
        std::vector<child_handle> children;
        std::size_t firsts_running = 0;
        for (std::deque<step>* lane : {&firsts_, &seconds_})
            for (step& s : *lane) {
                if (s.reaped) continue;
                running.push_back(&s);
                children.push_back(s.child);
                if (lane == &firsts_) ++firsts_running;
            }
        auto [position, outcome] = wait_for_any(children);
        step* ended = running[position];
        ended->reaped = true;
        ended->outcome = outcome;
        --running_;
        if (!succeeded(ended->outcome)) (position < firsts_running ? child_failed_ : second_failed_) = true;
        throw_if_interrupted();
    }

    // Waits for every child that still runs, without ending its step.
    void abandon() noexcept {
        for (std::deque<step>* lane : {&firsts_, &seconds_})
            for (step& s : *lane) {
                if (s.reaped) continue;
                collect_program(s.child);
                s.reaped = true;
            }
        running_ = 0;
    }

    std::size_t limit_;
    std::size_t window_;
    follow_beginning then_;
    std::deque<step> firsts_;
    std::deque<step> seconds_;
    // Frames whose first step has ended and whose second step has not begun.
    std::deque<std::int32_t> pending_;
    std::exception_ptr held_failure_;
    std::size_t running_ = 0;
    bool child_failed_ = false;
    bool second_failed_ = false;  // a second step's child ended without success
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
                             std::int32_t count, const follow_beginning& then) {
    step_queue queue(limit, then);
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
                queue.add(index, std::move(started));
                next = static_cast<std::int64_t>(index) + 1;
                looked_while_running = queue.running() > 0;
            }, static_cast<std::int32_t>(next), count);
            queue.settle();
            if (!looked_while_running) {
                if (std::exception_ptr held = queue.held_failure()) {
                    try {
                        std::rethrow_exception(held);
                    } catch (const run_failure& failure) {
                        throw second_step_failure(failure);
                    }
                }
                return end;
            }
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
