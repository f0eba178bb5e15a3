//===- raw_ostream.h - Simple output streams --------------------*- C++ -*-===//
//
// raw_ostream is the output interface used by printers and messages: text,
// integers in decimal, doubles in general (%g) form, pointers in hex.
// Subclasses supply write_impl. raw_string_ostream appends to a std::string,
// raw_svector_ostream to a SmallVectorImpl<char>, nulls() discards, and
// outs()/errs() write to the standard streams (outs() buffered and flushed on
// flush() and at exit; errs() unbuffered, flushing outs() first so the two
// interleave in order).
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_RAW_OSTREAM_H
#define QUARN_RAW_OSTREAM_H

#include "quarn/StringRef.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace quarn {

class raw_ostream {
public:
  raw_ostream() = default;
  raw_ostream(const raw_ostream&) = delete;
  raw_ostream& operator=(const raw_ostream&) = delete;
  virtual ~raw_ostream() = default;

  raw_ostream& write(const char* data, size_t size) {
    if (size) {
      write_impl(data, size);
      written += size;
    }
    return *this;
  }
  raw_ostream& write(unsigned char c) {
    char ch = char(c);
    return write(&ch, 1);
  }
  virtual void flush() {}
  /// Number of bytes written through this stream so far.
  uint64_t tell() const { return written; }

  raw_ostream& operator<<(char c) { return write(&c, 1); }
  raw_ostream& operator<<(const char* text) {
    return text ? write(text, std::char_traits<char>::length(text)) : *this;
  }
  raw_ostream& operator<<(StringRef text) { return write(text.data(), text.size()); }
  raw_ostream& operator<<(std::string_view text) { return write(text.data(), text.size()); }
  raw_ostream& operator<<(const std::string& text) { return write(text.data(), text.size()); }
  raw_ostream& operator<<(bool value) { return writeUnsigned(value ? 1 : 0); }
  raw_ostream& operator<<(signed char value) { return writeSigned(value); }
  raw_ostream& operator<<(unsigned char value) { return writeUnsigned(value); }
  raw_ostream& operator<<(short value) { return writeSigned(value); }
  raw_ostream& operator<<(unsigned short value) { return writeUnsigned(value); }
  raw_ostream& operator<<(int value) { return writeSigned(value); }
  raw_ostream& operator<<(unsigned value) { return writeUnsigned(value); }
  raw_ostream& operator<<(long value) { return writeSigned(value); }
  raw_ostream& operator<<(unsigned long value) { return writeUnsigned(value); }
  raw_ostream& operator<<(long long value) { return writeSigned(value); }
  raw_ostream& operator<<(unsigned long long value) { return writeUnsigned(value); }
  raw_ostream& operator<<(double value);
  raw_ostream& operator<<(float value) { return *this << double(value); }
  raw_ostream& operator<<(const void* pointer);
  raw_ostream& operator<<(std::nullptr_t) { return *this << "0x0"; }

  /// `count` spaces.
  raw_ostream& indent(unsigned count);
  /// Writes `text` with \\, \", \n, \t escaped and other non-printable bytes
  /// as \ and two hex digits (useHexEscapes) or three octal digits.
  raw_ostream& write_escaped(StringRef text, bool useHexEscapes = false);
  /// Lower-case hex without prefix.
  raw_ostream& write_hex(unsigned long long value);

protected:
  virtual void write_impl(const char* data, size_t size) = 0;

private:
  raw_ostream& writeSigned(long long value);
  raw_ostream& writeUnsigned(unsigned long long value);

  uint64_t written = 0;
};

inline raw_ostream& operator<<(raw_ostream& os, const Twine& twine) {
  twine.print(os);
  return os;
}

/// Appends to a caller-owned std::string (no buffering: the string is always
/// up to date).
class raw_string_ostream : public raw_ostream {
public:
  explicit raw_string_ostream(std::string& target) : target(target) {}
  std::string& str() { return target; }

private:
  void write_impl(const char* data, size_t size) override { target.append(data, size); }
  std::string& target;
};

/// Appends to a caller-owned character vector.
class raw_svector_ostream : public raw_ostream {
public:
  explicit raw_svector_ostream(SmallVectorImpl<char>& target) : target(target) {}
  StringRef str() const { return StringRef(target.data(), target.size()); }

private:
  void write_impl(const char* data, size_t size) override { target.append(data, data + size); }
  SmallVectorImpl<char>& target;
};

/// Writes to a file descriptor, optionally buffered.
class raw_fd_ostream : public raw_ostream {
public:
  raw_fd_ostream(int fd, bool unbuffered, bool ownsFd = false);
  /// Opens (creating or truncating) `path`; "-" means standard output. On
  /// failure `error` is set and writes are dropped.
  raw_fd_ostream(StringRef path, std::error_code& error);
  ~raw_fd_ostream() override;

  void flush() override;
  /// True when some write failed.
  bool has_error() const { return failedWrite; }
  /// Another stream to flush before each write to this one.
  void tie(raw_ostream* other) { tiedTo = other; }

private:
  void write_impl(const char* data, size_t size) override;
  void writeOut(const char* data, size_t size);

  int fd;
  bool unbuffered;
  bool ownsFd;
  bool failedWrite = false;
  raw_ostream* tiedTo = nullptr;
  std::string buffer;
};

/// Discards everything written to it.
class raw_null_ostream : public raw_ostream {
  void write_impl(const char*, size_t) override {}
};

raw_ostream& outs();
raw_ostream& errs();
raw_ostream& nulls();

} // namespace quarn

#endif // QUARN_RAW_OSTREAM_H
