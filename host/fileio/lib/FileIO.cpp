//===- FileIO.cpp - Reading and writing IR files ---------------------------===//
//
// Reads whole files through the system calls (so a directory or a closed
// descriptor is an error, not an empty input) and writes through a temporary
// file renamed into place.
//
//===----------------------------------------------------------------------===//
#include "tavrel/fileio/FileIO.h"

#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/SourceMgrDiagnosticHandler.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel;

namespace {

/// The name of a path in messages.
std::string displayName(StringRef path, const char* standardStream) {
  return path.empty() || path == "-" ? std::string(standardStream) : path.str();
}

std::string ioError(const char* what, const std::string& name, int error) {
  return std::string("cannot ") + what + " '" + name + "': " + std::strerror(error);
}

/// Reads the whole of `fd`; answers the errno of a failed read, else 0.
/// The bytes land in `contents` directly: a regular file's size is known up
/// front (one read then finds the end), a pipe's room grows by half as it
/// fills.
int readAll(int fd, std::string& contents) {
  struct stat info;
  if (::fstat(fd, &info) != 0)
    return errno;
  if (S_ISDIR(info.st_mode))
    return EISDIR;
  constexpr size_t kMinRoom = size_t(1) << 16;
  size_t used = contents.size();
  // One byte past a regular file's size, so that the read that fills it
  // is followed by one that answers the end, not by a resize.
  size_t room = S_ISREG(info.st_mode) && info.st_size > 0 ? size_t(info.st_size) + 1 : kMinRoom;
  for (;;) {
    if (contents.size() == used)
      contents.resize(used + std::max(room, used / 2));
    ssize_t n = ::read(fd, contents.data() + used, contents.size() - used);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int error = errno;
      contents.resize(used);
      return error;
    }
    used += size_t(n);
    room = kMinRoom;
  }
  contents.resize(used);
  return 0;
}

/// Writes all of `data` to `fd`; answers the errno of a failed write, else 0.
int writeAll(int fd, StringRef data) {
  const char* next = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, next, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    next += n;
    left -= size_t(n);
  }
  return 0;
}

} // namespace

std::string tavrel::readFileContents(StringRef path, std::string& contents) {
  std::string name = displayName(path, "<stdin>");
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.str().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return ioError("open", name, errno);
  }
  int error = readAll(fd, contents);
  if (fd != STDIN_FILENO)
    ::close(fd);
  return error ? ioError("read", name, error) : std::string();
}

std::string tavrel::writeFileAtomically(StringRef pathRef, StringRef data) {
  std::string path = pathRef.str();
  std::string name = displayName(pathRef, "<stdout>");
  quarn::outs().flush();
  if (path.empty() || path == "-") {
    int error = writeAll(STDOUT_FILENO, data);
    return error ? ioError("write", name, error) : std::string();
  }

  std::string target = path;
  struct stat info;
  bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode))
    return ioError("write", name, EISDIR);
  if (exists && !S_ISREG(info.st_mode)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int error = fd < 0 ? errno : writeAll(fd, data);
    if (fd >= 0 && ::close(fd) != 0 && !error)
      error = errno;
    return error ? ioError("write", name, error) : std::string();
  }
  // Through a symbolic link, replace the file it names, not the link.
  if (exists) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  std::string temporary = target + ".tmp-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    return "cannot write '" + name +
           "': cannot create a temporary file beside it: " + std::strerror(errno);
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~mask);
  int error = ::fchmod(fd, mode) != 0 ? errno : writeAll(fd, data);
  if (::close(fd) != 0 && !error)
    error = errno;
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
    error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    return ioError("write", name, error);
  }
  return std::string();
}

OwningOpRef<Operation*> tavrel::parseSourceBuffer(StringRef buffer, ParserConfig& config,
                                                  const SourceInfo& info) {
  if (isBytecode(buffer))
    return readBytecodeOp(buffer, config, info.fileName.empty() ? "<bytecode>" : info.fileName);
  return parseSourceString(buffer, config, info);
}

OwningOpRef<Operation*> tavrel::parseSourceFile(StringRef path, ParserConfig& config,
                                                SourceMgr* sourceMgr) {
  TavrelContext* context = config.getContext();
  std::string name = displayName(path, "<stdin>");
  std::string contents;
  if (std::string error = readFileContents(path, contents); !error.empty()) {
    emitError(FileLineColLoc::get(context, name, 0, 0), error);
    return {};
  }
  // Without a handler of the caller's, the parse's own shows source lines.
  SourceMgr ownSources;
  std::optional<SourceMgrDiagnosticHandler> printer;
  if (!sourceMgr && !context->getDiagEngine().hasHandlers()) {
    sourceMgr = &ownSources;
    printer.emplace(ownSources, context);
  }
  if (sourceMgr && !isBytecode(contents))
    sourceMgr->addBuffer(name, contents);
  return parseSourceBuffer(contents, config, SourceInfo{name, 1});
}

LogicalResult tavrel::renderModule(Operation* op, const ModuleWriteOptions& options,
                                   std::string& out) {
  quarn::raw_string_ostream os(out);
  if (options.emitBytecode)
    return writeBytecodeToFile(op, os, options.bytecodeConfig);
  if (failed(printOperationChecked(op, os, options.printingFlags)))
    return failure();
  os << "\n";
  return success();
}

LogicalResult tavrel::writeModuleToFile(Operation* op, StringRef path,
                                        const ModuleWriteOptions& options) {
  std::string data;
  if (failed(renderModule(op, options, data)))
    return failure();
  if (std::string error = writeFileAtomically(path, data); !error.empty())
    return op->emitError(error);
  return success();
}
