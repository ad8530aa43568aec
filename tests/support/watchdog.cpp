// A last guard against a test that hangs: each test gets a time of its own,
// and one that is still running when it has passed is stopped with a
// message that names it, instead of waiting for ctest to kill the process
// without a word. The run helpers have deadlines of their own, well within
// this one; this catches a wait that has none. A test that would block for
// minutes when the code under test does sets a shorter limit of its own
// (support/time_limit.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "support/time_limit.h"

namespace {

// Less than ctest's TIMEOUT for each test (600 s), and more than the
// longest deadline of a program that a test waits for (the packaging
// tests' 400 s).
constexpr std::chrono::seconds test_limit{560};

// The state that the watching thread shares with the listener. It is
// never destroyed: the thread waits on it until the process ends, and a
// condition variable destroyed under a waiter would block the exit.
struct watch_state {
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::seconds limit{0};  // the running test's, for the message
    bool running = false;
};

watch_state* const shared = new watch_state;

void watch(watch_state& state) {
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        if (!state.running) {
            state.changed.wait(lock);
            continue;
        }
        auto deadline = state.deadline;
        if (state.changed.wait_until(lock, deadline) == std::cv_status::timeout && state.running &&
            state.deadline == deadline) {
            std::string text = "\n" + state.name + " has not ended within its limit of " +
                               std::to_string(state.limit.count()) + " s; it is stopped as failed\n";
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
            ::_exit(1);
        }
    }
}

class watchdog : public ::testing::EmptyTestEventListener {
public:
    watchdog() : state_(*shared) {
        watch_state* state = shared;
        std::thread([state] { watch(*state); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo& test) override {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.name = std::string(test.test_suite_name()) + "." + test.name();
        state_.deadline = std::chrono::steady_clock::now() + test_limit;
        state_.limit = test_limit;
        state_.running = true;
        state_.changed.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.running = false;
        state_.changed.notify_all();
    }

private:
    watch_state& state_;
};

}  // namespace

namespace unit_test {

void limit_this_test(std::chrono::seconds limit) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->deadline = std::chrono::steady_clock::now() + limit;
    shared->limit = limit;
    shared->changed.notify_all();
}

}  // namespace unit_test

namespace {

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new watchdog);
    return true;
}();

}  // namespace
