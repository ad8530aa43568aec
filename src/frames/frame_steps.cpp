#include "frames/frame_steps.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "image/image_format.h"
#include "run/frame_file.h"

namespace reelpack {

namespace {

struct step {
    pid_t child = -1;
    std::function<void(const program_outcome&)> end;
    bool reaped = false;     // the child has ended and outcome holds how
    bool signalled = false;  // an interrupting signal was passed on to it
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

    step* find(pid_t child) {
        for (step& s : steps_)
            if (!s.reaped && s.child == child) return &s;
        return nullptr;
    }

    void pass_on_interrupt() noexcept {
        int s = interrupting_signal();
        if (s == 0) return;
        for (step& each : steps_) {
            if (!each.reaped && !each.signalled) {
                ::kill(each.child, s);
                each.signalled = true;
            }
        }
    }

    // Waits until one of the running children ends and records how.
    void reap_one() {
        int status = 0;
        step* ended = nullptr;
        for (;;) {
            pass_on_interrupt();
            // Learn which child ended without collecting it yet, so that
            // a child that is not one of these steps' is left alone.
            siginfo_t info;
            std::memset(&info, 0, sizeof info);
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
                if (errno == EINTR) continue;
                throw run_failure(std::string("cannot wait for a child: ") + std::strerror(errno));
            }
            ended = find(info.si_pid);
            step* target = ended;
            if (!target) {
                for (step& s : steps_)
                    if (!s.reaped) target = &s;
            }
            if (::waitpid(target->child, &status, 0) == target->child) {
                // Its pid may be reused now: the signal handler must not
                // pass a signal on to it any more.
                note_child_ended(target->child);
                ended = target;
                break;
            }
            if (errno != EINTR) throw run_failure(std::string("cannot wait for a child: ") + std::strerror(errno));
        }
        ended->reaped = true;
        ended->outcome = outcome_of_status(status);
        --running_;
        if (!succeeded(ended->outcome)) child_failed_ = true;
        throw_if_interrupted();
    }

    // Waits for every child that still runs, without ending its step.
    void abandon() noexcept {
        for (step& s : steps_) {
            if (s.reaped) continue;
            int status = 0;
            for (;;) {
                pass_on_interrupt();
                if (::waitpid(s.child, &status, 0) >= 0 || errno != EINTR) break;
            }
            note_child_ended(s.child);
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

void finish_frame_step(created_files& files, const std::string& program, const program_outcome& outcome,
                       const std::string& input, const std::string& output, bool remove_input) {
    keeping_input_on_failure(files, input, [&] {
        if (!succeeded(outcome))
            throw run_failure(program + " failed on " + input + " (" + describe_outcome(outcome) + ")");
        if (!frame_file_exists(output)) throw run_failure(program + " left no " + output + " from " + input);
    });
    if (remove_input) {
        remove_file(input);
        forget_created(files, input);
    }
}

unsigned parallel_limit() {
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cpus < 1 ? 1u : static_cast<unsigned>(cpus);
}

unsigned step_limit(const run_settings& settings) { return settings.parallel ? parallel_limit() : 1u; }

std::int32_t run_frame_steps(std::string_view pattern, std::string_view suffix, unsigned limit,
                             const step_beginning& begin) {
    step_queue queue(limit);
    std::int64_t next = 0;  // the index whose name the walk looks at next
    for (;;) {
        // Whether children ran while the walk looked at the name of next.
        bool looked_while_running = false;
        bool beginning = false;
        try {
            std::int32_t end = walk_frames(pattern, suffix, [&](std::int32_t index, const std::string& name) {
                // A child has failed: begin nothing more. Settling ends the
                // steps in index order and throws the first failure.
                if (queue.child_failed()) queue.settle();
                beginning = true;
                started_step started = begin(index, name);
                beginning = false;
                queue.add(std::move(started));
                next = static_cast<std::int64_t>(index) + 1;
                looked_while_running = queue.running() > 0;
            }, static_cast<std::int32_t>(next));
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
