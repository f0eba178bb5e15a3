//===- ErrorHandling.cpp - Fatal stops ------------------------------------===//
//
// report_fatal_error and the fatal stops of the casting and callable helpers.
// The message goes straight to file descriptor 2 so it is not lost behind a
// stream buffer when the process aborts.
//
//===----------------------------------------------------------------------===//

#include "quarn/ErrorHandling.h"
#include "quarn/Casting.h"
#include "quarn/FunctionRef.h"
#include "quarn/raw_ostream.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace quarn {
namespace {
// Fatal stops build a message, hand it to one optional process-wide handler, print it to standard
// error and abort. The helpers in detail only compose their text and pass it to
// report_fatal_error, so they share its handler call and its abort. The handler and its user data
// are one pair guarded by handlerMutex, so install, remove and report see both halves from the
// same installation.
std::mutex handlerMutex;
fatal_error_handler_t installedHandler = nullptr;
void* installedUserData = nullptr;

void writeAll(int fd, const char* data, size_t size) {
  while (size) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0)
      return;
    data += n;
    size -= size_t(n);
  }
}
} // namespace

void install_fatal_error_handler(fatal_error_handler_t handler, void* userData) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  installedHandler = handler;
  installedUserData = userData;
}

void remove_fatal_error_handler() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  installedHandler = nullptr;
  installedUserData = nullptr;
}

void report_fatal_error(const Twine& message) {
  std::string text = message.str();
  fatal_error_handler_t handler;
  void* userData;
  {
    // Copy the pair and release the lock before the call: the mutex is not recursive, so a handler
    // that installs or removes a handler would otherwise deadlock.
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = installedHandler;
    userData = installedUserData;
  }
  if (handler)
    handler(userData, text.c_str());
  // abort runs no exit handlers, so text still buffered in outs() would be lost without this
  // flush.
  outs().flush();
  text += '\n';
  writeAll(STDERR_FILENO, text.data(), text.size());
  std::abort();
}

namespace detail {
void reportUnreachable(const char* message, const char* file, unsigned line) {
  std::string text = "UNREACHABLE executed";
  if (message) {
    text += ": ";
    text += message;
  }
  text += " at ";
  text += file;
  text += ':';
  text += std::to_string(line);
  report_fatal_error(Twine(text));
}

void reportBadCast(StringRef targetName) {
  report_fatal_error("cast<" + Twine(targetName) + ">() argument of incompatible type");
}

void reportEmptyFunctionRefCall() {
  report_fatal_error("called an empty function_ref");
}
} // namespace detail

} // namespace quarn
