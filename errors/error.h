// The host half's one error type: what went wrong, as a kind and one line for the user. The
// kind says whose side failed; front ends turn it into an exit status or an HTTP code at their
// edge (ddhost: ExitStatus, the web view: its HTTP answer), and nothing below them does.
#pragma once

#include <stdexcept>
#include <string>

namespace errors {

enum class Kind {
  kBadInput,         // the user's input was refused: a name, a value, a file, a URI, an option
  kRefusedByCheck,   // a value that does not fit the item as the server computes it now
  kRefusedByDevice,  // the device answered an error response code
  kLinkFailed,       // the link could not be opened, no device answered, a reply was garbled
  kNotCovered,       // a device this description does not cover
  kBusy,             // the station is doing something else (a method run), or the device's
                     // server has all its sessions in use: worth trying again later
  kNotFound,         // a request names an item, method or page there is none of
  kDenied,           // a request lacks the access it needs (a session's token)
  kFailed,           // the server returned an error result or misbehaved; anything else
};

class Error : public std::runtime_error {
 public:
  Error(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string message() const { return what(); }

 private:
  Kind kind_;
};

[[noreturn]] inline void Throw(Kind kind, std::string message) {
  throw Error(kind, std::move(message));
}

}  // namespace errors
