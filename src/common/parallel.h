// The worker threads of a run. The calling thread is worker 0; the others
// are started once and sleep between jobs, so many short jobs cost no
// spinning on a busy machine.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace turvek {

// Every hardware thread the process may run on.
int hardware_threads();

// The workers a thread setting asks for: the setting itself, or every
// hardware thread for 0.
int worker_count(int threads);

class worker_pool;

// When the pool could not start every thread asked for (a memory limit, a
// limit on processes), says so once on standard error; the work goes on
// with the threads that did start.
void note_started_threads(const worker_pool& pool);

// That note, with its newline, for a caller that shows it elsewhere; empty
// when every thread started.
std::string started_threads_note(const worker_pool& pool);

class worker_pool {
 public:
  // Starts workers - 1 threads beside the caller. When fewer can be
  // started, the pool goes on with those that did (see size()).
  explicit worker_pool(int workers);
  ~worker_pool();
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  // Workers that run jobs, the caller included.
  int size() const { return static_cast<int>(threads_.size()) + 1; }
  // Workers asked for.
  int requested() const { return requested_; }

  // Calls body(worker, begin, end) for the pieces [begin, end) of [0, count),
  // each at most grain long, handed out in order to whichever worker is free,
  // and returns when all are done. worker is 0 up to size() - 1, and no two
  // pieces run on the same worker at once. When a body throws, the pieces
  // not yet begun are skipped and the first exception is thrown here once
  // every worker has stopped. Not reentrant: a body must not run a job.
  template <typename Body>
  void run(std::size_t count, std::size_t grain, Body&& body) {
    using body_type = std::remove_reference_t<Body>;
    job_body erased{&body, [](void* object, int worker, std::size_t begin, std::size_t end) {
                      (*static_cast<body_type*>(object))(worker, begin, end);
                    }};
    run_job(count, grain == 0 ? 1 : grain, erased);
  }

  // body(worker, index) for every index of [0, count), in pieces of grain.
  template <typename Body>
  void for_each(std::size_t count, std::size_t grain, Body&& body) {
    run(count, grain, [&body](int worker, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) body(worker, i);
    });
  }

 private:
  struct job_body {
    void* object;
    void (*call)(void*, int, std::size_t, std::size_t);
  };
  void run_job(std::size_t count, std::size_t grain, job_body body);
  void work(int worker);
  void take_pieces(int worker);

  int requested_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The current job, guarded by mutex_ except for next_, which the workers
  // advance under it too (pieces are large; the lock is cheap by comparison).
  std::size_t generation_ = 0;
  bool stopping_ = false;
  job_body body_{};
  std::size_t count_ = 0;
  std::size_t grain_ = 1;
  std::size_t next_ = 0;
  int busy_ = 0;
  std::exception_ptr failure_;
};

// body(worker, index) for every index of [0, count), each item's work its
// own: shared among the pool's workers in pieces of at least 64 items, or
// on the calling thread alone (worker 0) when there is no pool or the items
// hold fewer than about a million bytes of values in all, where waking the
// workers would cost more than it saves.
template <typename Body>
void for_each_item(worker_pool* pool, std::size_t count, std::size_t values_per_item, Body&& body) {
  constexpr std::size_t shared_values = std::size_t{1} << 17;
  if (pool == nullptr || pool->size() == 1 || count * values_per_item < shared_values) {
    for (std::size_t i = 0; i < count; ++i) body(0, i);
    return;
  }
  const std::size_t pieces = static_cast<std::size_t>(pool->size()) * 8;
  pool->for_each(count, count / pieces > 64 ? count / pieces : 64, body);
}

// body(worker, index) for every index of [0, count), each item a large
// piece of work of its own (a variable's or a table row's sums over every
// sample): one at a time to each of the pool's workers (the pool runs a
// single item on the calling thread), or on the calling thread alone
// (worker 0) without a pool.
template <typename Body>
void for_each_large_item(worker_pool* pool, std::size_t count, Body&& body) {
  if (pool == nullptr) {
    for (std::size_t i = 0; i < count; ++i) body(0, i);
    return;
  }
  pool->for_each(count, 1, body);
}

}  // namespace turvek
