/*
 * Wraps one POSIX descriptor in CFile and turns errno values into CFileException causes and
 * English sentences. Open stores the path before anything can fail, so that later failures of
 * Seek, Read, Write or Close can name the file through Fail. Each operation reports through an
 * optional exception object, and a failing step has to leave errno untouched until Fail reads it.
 * Rename and Remove are static and work on paths alone, so they fill the exception themselves.
 */
#include "tool/framework/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct CauseEntry {
  int os_error;
  int cause;
};

// Error numbers missing here, such as the EBADF that CFile sets for a closed file, become
// genericException in CauseOf.
constexpr CauseEntry CAUSES[] = {
    {ENOENT, CFileException::fileNotFound},     {ENOTDIR, CFileException::badPath},
    {ENAMETOOLONG, CFileException::badPath},    {ELOOP, CFileException::badPath},
    {EMFILE, CFileException::tooManyOpenFiles}, {ENFILE, CFileException::tooManyOpenFiles},
    {EACCES, CFileException::accessDenied},     {EPERM, CFileException::accessDenied},
    {EISDIR, CFileException::accessDenied},     {EROFS, CFileException::accessDenied},
    {EWOULDBLOCK, CFileException::sharingViolation}, {ENOSPC, CFileException::diskFull},
    {EDQUOT, CFileException::diskFull},         {EFBIG, CFileException::diskFull},
    {EIO, CFileException::hardIO},
};

struct MessageEntry {
  int cause;
  const char* format;  // %s: the file name
};

constexpr MessageEntry MESSAGES[] = {
    {CFileException::none, "No error occurred while accessing %s."},
    {CFileException::genericException, "An unknown error occurred while accessing %s."},
    {CFileException::fileNotFound, "%s was not found."},
    {CFileException::badPath, "%s contains an invalid path."},
    {CFileException::tooManyOpenFiles,
     "%s could not be opened because there are too many open files."},
    {CFileException::accessDenied, "Access to %s was denied."},
    {CFileException::sharingViolation, "A sharing violation occurred while accessing %s."},
    {CFileException::diskFull, "There was not enough space on the disk for %s."},
    {CFileException::hardIO, "A hardware I/O error was reported while accessing %s."},
};

int CauseOf(int os_error) {
  for (const CauseEntry& entry : CAUSES) {
    if (entry.os_error == os_error) return entry.cause;
  }
  return CFileException::genericException;
}

// Drops a multibyte character that the cut at `length` split.
size_t WholeCharacters(const char* text, size_t length) {
  // Steps back over continuation bytes (10xxxxxx) to the last lead byte, then compares the length
  // it announces with the bytes present. For E2 82 cut before AC, start ends at 1, need is 3 and
  // only 2 bytes are there, so the result is 0 and the partial character goes.
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  // Nothing but continuation bytes, or an empty text: there is no lead byte to judge by, so the
  // cut stays where it is.
  if (start == 0) return length;
  auto lead = static_cast<unsigned char>(text[start - 1]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length - (start - 1) >= need ? length : start - 1;
}

}  // namespace

void CFileException::Set(int os_error, const char* file_name) {
  m_lOsError = os_error;
  m_cause = CauseOf(os_error);
  m_strFileName = file_name;
}

BOOL CFileException::GetErrorMessage(char* buffer, UINT max_chars) const {
  if (buffer == nullptr || max_chars == 0) return FALSE;
  // Entry 1 is the genericException text, the fallback for an m_cause that the table does not
  // list.
  const char* format = MESSAGES[1].format;
  for (const MessageEntry& entry : MESSAGES) {
    if (entry.cause == m_cause) format = entry.format;
  }
  int full = std::snprintf(buffer, max_chars, format, m_strFileName.str().c_str());
  if (full < 0) {
    buffer[0] = '\0';
    return FALSE;
  }
  // snprintf returns the length of the whole sentence, so a value of max_chars or more means it
  // was cut. A shortened description still counts as success.
  if (static_cast<UINT>(full) >= max_chars) buffer[WholeCharacters(buffer, max_chars - 1)] = '\0';
  return TRUE;
}

CFile::~CFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns FALSE so that callers can write "return Fail(error)". Call it straight after the failing
// system call, before anything else can change errno.
BOOL CFile::Fail(CFileException* error) const {
  if (error != nullptr) error->Set(errno, path_);
  return FALSE;
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
  Close();
  path_ = path;
  int mode = (flags & modeWrite) ? O_WRONLY : O_RDONLY;
  if (flags & modeCreate) mode |= O_CREAT | O_TRUNC;
  // O_CLOEXEC keeps the descriptor from leaking into programs started with exec. The mode 0666 is
  // narrowed by the process's umask.
  int fd = ::open(path, mode | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(error);
  // flock is advisory: it keeps out only openers that take the lock as well. LOCK_NB makes a held
  // lock fail at once with EWOULDBLOCK, reported as sharingViolation, instead of waiting.
  if ((flags & shareExclusive) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int cause = errno;
    ::close(fd);
    // close() may overwrite errno, so the reason flock failed is put back for Fail to read.
    errno = cause;
    return Fail(error);
  }
  fd_ = fd;
  return TRUE;
}

BOOL CFile::Seek(int64_t offset, UINT from, CFileException* error) {
  static constexpr int WHENCE[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Checking `from` here keeps the WHENCE index within 0 to 2.
  if (fd_ < 0 || from > end) {
    errno = EBADF;
    return Fail(error);
  }
  return ::lseek(fd_, offset, WHENCE[from]) >= 0 ? TRUE : Fail(error);
}

// A short count means either the end of the file or an error; only `error` tells them apart, and
// it is left untouched at the end of the file.
UINT CFile::Read(void* buffer, UINT count, CFileException* error) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  UINT done = 0;
  while (done < count) {
    ssize_t n = fd_ >= 0 ? ::read(fd_, bytes + done, count - done) : (errno = EBADF, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(error);
      break;
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

BOOL CFile::Write(const void* buffer, UINT count, CFileException* error) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  UINT done = 0;
  while (done < count) {
    ssize_t n = fd_ >= 0 ? ::write(fd_, bytes + done, count - done) : (errno = EBADF, -1);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and could repeat forever, so it is turned into an I/O
    // error.
    if (n == 0) errno = EIO;
    if (n <= 0) return Fail(error);
    done += static_cast<UINT>(n);
  }
  return TRUE;
}

BOOL CFile::Close(CFileException* error) {
  if (fd_ < 0) return TRUE;
  int fd = fd_;
  // Cleared before close() so that a failed close is not tried again by the destructor, which by
  // then might hit a reused descriptor number.
  fd_ = -1;
  return ::close(fd) == 0 ? TRUE : Fail(error);
}

BOOL CFile::Rename(const char* old_path, const char* new_path, CFileException* error) {
  if (std::rename(old_path, new_path) == 0) return TRUE;
  if (error != nullptr) error->Set(errno, new_path);
  return FALSE;
}

BOOL CFile::Remove(const char* path, CFileException* error) {
  if (::unlink(path) == 0) return TRUE;
  if (error != nullptr) error->Set(errno, path);
  return FALSE;
}
