#pragma once
// A loop of independent tasks as one OpenMP region that carries the first
// exception a task throws out of the region.
#include <exception>

namespace zvenh {

// task(t) for t = 0 .. count - 1 as one OpenMP loop with a static schedule
// (on the calling thread alone when `parallel` is false). The first exception
// a task throws is rethrown after the loop; the other tasks still finish.
template <class Task>
void parallelTasks(int count, bool parallel, Task&& task)
{
    std::exception_ptr failure;
#pragma omp parallel for schedule(static) if (parallel)
    for (int t = 0; t < count; ++t) {
        try {
            task(t);
        } catch (...) {
#pragma omp critical(zvenh_task_failure)
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace zvenh
