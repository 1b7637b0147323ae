// The event loop the serial and HART-IP links run on: one Asio io_context and one thread for
// any number of links, so that a process holding hundreds of device sessions needs no thread
// per session to wait. Every wait on it is a timer; nothing on it blocks.
//
//   hartlink::IoLoop& loop = hartlink::IoLoop::Shared();   // started on first use
//   hartlink::HartIpLink link(options, loop);               // the links' default
#pragma once

#include <memory>
#include <thread>

namespace asio {
class io_context;
}

namespace hartlink {

class IoLoop {
 public:
  // Starts the loop's thread.
  IoLoop();
  // Stops the thread; links on the loop must be gone by then.
  ~IoLoop();
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  // The process's loop, started on first use and kept until the process ends.
  static IoLoop& Shared();

  asio::io_context& context();
  // Whether the caller is the loop's own thread (where waiting for the loop would deadlock).
  bool OnLoop() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace hartlink
