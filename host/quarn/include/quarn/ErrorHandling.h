//===- ErrorHandling.h - Fatal stops ----------------------------*- C++ -*-===//
//
// The host's only way to stop the process: report_fatal_error writes the
// message and a newline to standard error and aborts. A test may install a
// handler that sees the message first (death tests observe the text that way;
// the stop still happens when the handler returns).
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_ERRORHANDLING_H
#define QUARN_ERRORHANDLING_H

#include "quarn/StringRef.h"

namespace quarn {

/// Called with the message before the process stops.
using fatal_error_handler_t = void (*)(void* userData, const char* message);

void install_fatal_error_handler(fatal_error_handler_t handler, void* userData = nullptr);
void remove_fatal_error_handler();

/// Text, strings, StringRefs, SmallStrings and Twine concatenations all
/// convert to Twine, so this one signature takes them all.
[[noreturn]] void report_fatal_error(const Twine& message);

namespace detail {
[[noreturn]] void reportUnreachable(const char* message, const char* file, unsigned line);
} // namespace detail

} // namespace quarn

/// Marks code that cannot run; reaching it is a fatal stop, never undefined
/// behaviour.
#define quarn_unreachable(msg) ::quarn::detail::reportUnreachable(msg, __FILE__, __LINE__)

#endif // QUARN_ERRORHANDLING_H
