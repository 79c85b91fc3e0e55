// The deep-nesting tests' support: a text repeated to nest a shape n deep,
// and a test's work run on a thread of its own, with the default stack a new
// thread gets or with a stack of a given size, what it raised handed back to
// the caller.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace qvx::testing {

inline std::string Repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// stackBytes 0: the default stack of a std::thread.
inline void RunOnThread(const std::function<void()>& work, size_t stackBytes = 0) {
    struct Job {
        const std::function<void()>& Work;
        std::exception_ptr Raised;
        void Run() {
            try {
                Work();
            } catch (...) {
                Raised = std::current_exception();
            }
        }
    } job{work, nullptr};
    if (stackBytes == 0) {
        std::thread thread([&job] { job.Run(); });
        thread.join();
    } else {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stackBytes);
        pthread_t thread;
        const int started = pthread_create(
            &thread, &attributes,
            [](void* j) -> void* {
                static_cast<Job*>(j)->Run();
                return nullptr;
            },
            &job);
        pthread_attr_destroy(&attributes);
        if (started != 0) throw std::runtime_error("pthread_create failed");
        pthread_join(thread, nullptr);
    }
    if (job.Raised) std::rethrow_exception(job.Raised);
}

}  // namespace qvx::testing
