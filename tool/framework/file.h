// CFile: a file opened for reading or for writing, with CFileException
// carrying the cause of a failure and its one-sentence description.
#pragma once

#include <cstdint>

#include "tool/framework/cstring.h"

class CFileException {
 public:
  enum Cause {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    sharingViolation,
    diskFull,
    hardIO,
  };

  int m_cause = none;
  int m_lOsError = 0;  // the system's error number
  CString m_strFileName;

  // Records the failure `os_error` on `file_name`.
  void Set(int os_error, const char* file_name);
  // The description, naming the file, cut to max_chars - 1 characters.
  BOOL GetErrorMessage(char* buffer, UINT max_chars) const;
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    shareExclusive = 0x0010,
    modeCreate = 0x1000,  // create, or empty an existing file
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // modeRead opens an existing file; modeCreate | modeWrite creates or
  // empties one. shareExclusive keeps other exclusive openers out.
  BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
  BOOL Seek(int64_t offset, UINT from, CFileException* error = nullptr);
  // Reads up to `count` bytes; fewer only at the end of the file. On a read
  // error returns what was read and fills `error`.
  UINT Read(void* buffer, UINT count, CFileException* error = nullptr);
  BOOL Write(const void* buffer, UINT count, CFileException* error = nullptr);
  BOOL Close(CFileException* error = nullptr);

  static BOOL Rename(const char* old_path, const char* new_path, CFileException* error = nullptr);
  static BOOL Remove(const char* path, CFileException* error = nullptr);

 private:
  BOOL Fail(CFileException* error) const;

  int fd_ = -1;
  CString path_;
};
