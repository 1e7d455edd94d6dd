// An httplib task queue that counts the connections a server accepts: httplib hands each
// accepted connection to its task queue. Shared by the transport tests and benchmark.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>

namespace smsdesk::test {

class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(std::atomic<int>& accepted, std::size_t threads)
      : pool_(threads), accepted_(accepted) {}
  void enqueue(std::function<void()> fn) override {
    accepted_.fetch_add(1);
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<int>& accepted_;
};

}  // namespace smsdesk::test
