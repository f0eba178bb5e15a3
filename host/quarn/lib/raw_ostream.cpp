//===- raw_ostream.cpp - Output streams -----------------------------------===//
//
// Number formatting for raw_ostream and the file-descriptor streams behind
// outs() and errs().
//
//===----------------------------------------------------------------------===//

#include "quarn/raw_ostream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace quarn {

// Numbers, pointers and escaped text are turned into characters and passed to write, and
// raw_fd_ostream carries bytes to a descriptor. Its write_impl first flushes the tied stream, then
// writes at once or fills a buffer that flush empties through writeOut. A failed open or write is
// recorded in failedWrite and does not stop the caller. outs() buffers and errs() does not; errs()
// is tied to outs() so their text keeps its order.
raw_ostream& raw_ostream::writeUnsigned(unsigned long long value) {
  char digits[24];
  char* end = digits + sizeof(digits);
  char* p = end;
  // Digits come out lowest first, so they fill the array from its end; do-while gives zero its one
  // digit. The largest 64-bit value needs 20 of the 24 places.
  do {
    *--p = char('0' + value % 10);
    value /= 10;
  } while (value);
  return write(p, size_t(end - p));
}

raw_ostream& raw_ostream::writeSigned(long long value) {
  if (value >= 0)
    return writeUnsigned((unsigned long long)value);
  *this << '-';
  // Negate in unsigned arithmetic so the minimum value prints correctly.
  return writeUnsigned(0ULL - (unsigned long long)value);
}

raw_ostream& raw_ostream::operator<<(double value) {
  char text[64];
  int n = std::snprintf(text, sizeof(text), "%g", value);
  return write(text, n > 0 ? size_t(n) : 0);
}

raw_ostream& raw_ostream::operator<<(const void* pointer) {
  *this << "0x";
  return write_hex((unsigned long long)(uintptr_t)pointer);
}

raw_ostream& raw_ostream::write_hex(unsigned long long value) {
  char digits[20];
  char* end = digits + sizeof(digits);
  char* p = end;
  do {
    *--p = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  return write(p, size_t(end - p));
}

raw_ostream& raw_ostream::indent(unsigned count) {
  static const char spaces[] = "                                ";
  constexpr unsigned chunk = sizeof(spaces) - 1;
  // A count equal to chunk skips the loop and goes out whole in the last write.
  while (count > chunk) {
    write(spaces, chunk);
    count -= chunk;
  }
  return write(spaces, count);
}

raw_ostream& raw_ostream::write_escaped(StringRef text, bool useHexEscapes) {
  // unsigned char keeps bytes from 0x80 up positive, which the range test, the shifts and the
  // table index rely on.
  for (unsigned char c : text) {
    switch (c) {
    case '\\':
      *this << '\\' << '\\';
      break;
    case '\t':
      *this << '\\' << 't';
      break;
    case '\n':
      *this << '\\' << 'n';
      break;
    case '"':
      *this << '\\' << '"';
      break;
    default:
      // Other bytes get a fixed-width escape: 0x1b becomes \x1b in hex or \033 in octal.
      if (c >= 0x20 && c < 0x7f) {
        *this << char(c);
      } else if (useHexEscapes) {
        *this << '\\' << 'x' << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
      } else {
        *this << '\\' << char('0' + ((c >> 6) & 7)) << char('0' + ((c >> 3) & 7))
              << char('0' + (c & 7));
      }
    }
  }
  return *this;
}

void Twine::print(raw_ostream& os) const {
  os << str();
}

//===----------------------------------------------------------------------===//
// raw_fd_ostream
//===----------------------------------------------------------------------===//

raw_fd_ostream::raw_fd_ostream(int fd, bool unbuffered, bool ownsFd)
    : fd(fd), unbuffered(unbuffered), ownsFd(ownsFd) {}

raw_fd_ostream::raw_fd_ostream(StringRef path, std::error_code& error)
    : fd(-1), unbuffered(false), ownsFd(false) {
  error.clear();
  // Standard output is borrowed: ownsFd stays false, so the destructor flushes but does not close
  // it.
  if (path == "-") {
    fd = STDOUT_FILENO;
    return;
  }
  std::string name = path.str();
  fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    failedWrite = true;
    return;
  }
  ownsFd = true;
}

raw_fd_ostream::~raw_fd_ostream() {
  flush();
  if (ownsFd && fd >= 0)
    ::close(fd);
}

void raw_fd_ostream::writeOut(const char* data, size_t size) {
  if (fd < 0) {
    failedWrite = true;
    return;
  }
  while (size) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      failedWrite = true;
      return;
    }
    // write may accept only part of the data, so the loop goes on with the remainder.
    data += n;
    size -= size_t(n);
  }
}

void raw_fd_ostream::write_impl(const char* data, size_t size) {
  if (tiedTo)
    tiedTo->flush();
  if (unbuffered) {
    writeOut(data, size);
    return;
  }
  buffer.append(data, size);
  if (buffer.size() >= 64 * 1024)
    flush();
}

void raw_fd_ostream::flush() {
  if (buffer.empty())
    return;
  writeOut(buffer.data(), buffer.size());
  // The buffer is emptied even when writeOut failed, so lost bytes are not tried again by a later
  // flush.
  buffer.clear();
}

raw_ostream& outs() {
  // Never destroyed, so static destructors may still print; flushed at exit.
  static raw_fd_ostream* stream = [] {
    auto* s = new raw_fd_ostream(STDOUT_FILENO, /*unbuffered=*/false);
    std::atexit([] { outs().flush(); });
    return s;
  }();
  return *stream;
}

raw_ostream& errs() {
  // Never destroyed: fatal-error paths may write during shutdown.
  static raw_fd_ostream* stream = [] {
    auto* s = new raw_fd_ostream(STDERR_FILENO, /*unbuffered=*/true);
    // Calling outs() here also creates it, so the tied stream exists before the first error text.
    s->tie(&outs());
    return s;
  }();
  return *stream;
}

raw_ostream& nulls() {
  static raw_null_ostream stream;
  return stream;
}

} // namespace quarn
