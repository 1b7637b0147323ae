// The links' own receive loops on arbitrary bytes from the other end: the serial link hunting a
// reply in the byte stream (SerialLink::Transact) and the HART-IP link taking the session
// initiate response and then the PDU response from a TCP stream (HartIpLink::Adopt, Transact).
// The bytes wait in a socket pair whose far end stops sending after them, so every input ends
// at the end of the stream, never on a time-out. First byte: which link (even: serial, odd:
// HART-IP); second: the command sent to polling address 0.
//
// Checks: a transaction that succeeds answers a reply that decodes and answers the command sent;
// a failure says what happened; the serial link's attempts stay within its retries.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "hartlink/hart_ip.h"
#include "hartlink/serial.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "link_receive: %s\n", what);
  std::abort();
}

// A socket pair with `bytes` waiting at the near end, the far end's sending shut down after
// them. Answers the near end (non-blocking) and keeps the far end in `far`.
int Stream(std::span<const uint8_t> bytes, int* far) {
  int sv[2];
  Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0, "socketpair");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(sv[1], bytes.data() + done, bytes.size() - done);
    Check(n > 0, "cannot queue the input");
    done += static_cast<size_t>(n);
  }
  ::shutdown(sv[1], SHUT_WR);
  ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  *far = sv[1];
  return sv[0];
}

// A loopback TCP port that refuses connections (bound, never listening): where the HART-IP link
// reconnects to after the peer closed the session.
uint16_t RefusingPort() {
  static const uint16_t port = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
    socklen_t len = sizeof a;
    Check(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0, "getsockname");
    return ntohs(a.sin_port);  // fd stays open for the process
  }();
  return port;
}

void CheckResult(const hartlink::Result& r, uint8_t command) {
  if (!r.ok()) {
    Check(!r.detail.empty(), "a failure without a detail");
    return;
  }
  hart::Frame f;
  Check(hart::DecodePdu(r.reply, true, &f) == hart::FrameError::None,
        "an accepted reply does not decode");
  Check(f.command == command && r.frame.command == command, "a reply to another command accepted");
  Check(f.address.SameDevice(hart::Address::Short(0)), "a reply from another device accepted");
}

void Serial(std::span<const uint8_t> bytes, const std::vector<uint8_t>& request, uint8_t command) {
  int far = -1;
  const int near = Stream(bytes, &far);
  hartlink::SerialOptions o;
  o.port = "fuzz";
  o.replyTimeout = std::chrono::milliseconds(10000);  // the stream's end comes first
  o.byteGap = std::chrono::milliseconds(10000);
  hartlink::SerialLink link(o);
  link.Adopt(near);
  const hartlink::Result r = link.Transact(request);
  Check(r.attempts >= 1 && r.attempts <= 1 + o.retries, "attempts beyond the retries");
  CheckResult(r, command);
  link.Close();
  ::close(far);
}

void HartIp(std::span<const uint8_t> bytes, const std::vector<uint8_t>& request, uint8_t command) {
  int far = -1;
  const int near = Stream(bytes, &far);
  hartlink::HartIpOptions o;
  o.port = RefusingPort();
  o.timeout = std::chrono::milliseconds(10000);  // the stream's end comes first
  o.keepAlive = std::chrono::hours(1);
  hartlink::HartIpLink link(o);
  std::string error;
  if (link.Adopt(near, &error)) {
    CheckResult(link.Transact(request), command);
  } else {
    Check(!error.empty(), "a session refused without a reason");
  }
  link.Close();
  ::close(far);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 16384) return 0;
  const uint8_t command = data[1];
  std::vector<uint8_t> request;
  hart::EncodeRequest(hart::Address::Short(0), command, {}, &request, 0);
  const std::span<const uint8_t> bytes(data + 2, size - 2);
  if (data[0] % 2 == 0)
    Serial(bytes, request, command);
  else
    HartIp(bytes, request, command);
  return 0;
}
