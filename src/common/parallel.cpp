#include "common/exact_arithmetic.h"

#include "common/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace turvek {

int hardware_threads() {
  // The CPUs this process may run on (taskset, cgroups' cpusets), not every
  // CPU of the machine.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int worker_count(int threads) { return threads > 0 ? threads : hardware_threads(); }

std::string started_threads_note(const worker_pool& pool) {
  if (pool.size() >= pool.requested()) return {};
  char note[128];
  std::snprintf(note, sizeof note, "Note: %d of %d threads could be started; the run goes on with %d\n", pool.size(),
                pool.requested(), pool.size());
  return note;
}

void note_started_threads(const worker_pool& pool) {
  const std::string note = started_threads_note(pool);
  if (!note.empty()) std::fputs(note.c_str(), stderr);
}

worker_pool::worker_pool(int workers) : requested_(std::max(1, workers)) {
  threads_.reserve(static_cast<std::size_t>(requested_ - 1));
  for (int w = 1; w < requested_; ++w) {
    try {
      threads_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      break;  // the threads that did start do the work
    }
  }
}

worker_pool::~worker_pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void worker_pool::take_pieces(int worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (next_ >= count_ || failure_) break;
    const std::size_t begin = next_;
    const std::size_t end = std::min(count_, begin + grain_);
    next_ = end;
    lock.unlock();
    try {
      body_.call(body_.object, worker, begin, end);
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      continue;
    }
    lock.lock();
  }
}

void worker_pool::work(int worker) {
  // Signals go to the thread that started the run, whose handlers (the
  // program's, or a binding's host's) expect them there.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::size_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    ++busy_;
    lock.unlock();
    take_pieces(worker);
    lock.lock();
    if (--busy_ == 0) done_.notify_all();
  }
}

void worker_pool::run_job(std::size_t count, std::size_t grain, job_body body) {
  if (count == 0) return;
  const bool alone = threads_.empty() || count <= grain;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = body;
    count_ = count;
    grain_ = grain;
    next_ = 0;
    failure_ = nullptr;
    if (!alone) ++generation_;
  }
  // A job of one piece runs on the caller alone: waking the others would
  // cost more than it shares.
  if (!alone) wake_.notify_all();
  take_pieces(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  // A worker that wakes late finds nothing left and does not count as busy
  // past this point: next_ is at count_ or failure_ is set.
  next_ = count_;
  std::exception_ptr failure = failure_;
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace turvek
