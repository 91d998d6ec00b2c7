// CFileDialog: the file-open dialog.
#pragma once

#include <QStringList>

#include "tool/framework/cstring.h"
#include "tool/framework/window.h"

class CFileDialog {
 public:
  // filter: "Name|patterns|...||", patterns separated by ';'.
  CFileDialog(BOOL open_file_dialog, const char* default_extension = nullptr,
              const char* file_name = nullptr, DWORD flags = 0, const char* filter = nullptr,
              CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;

  // IDOK when the user chose a file, IDCANCEL otherwise.
  virtual INT_PTR DoModal();
  CString GetPathName() const { return path_; }

  struct {
    const char* lpstrTitle = nullptr;  // null: the platform's title
    DWORD Flags = 0;
  } m_ofn;

 private:
  BOOL open_;
  CString default_extension_;
  CString file_name_;
  CString filter_;
  CWnd* parent_;
  CString path_;
};

// The Qt name filters of a "Name|patterns|...||" filter.
QStringList FileDialogNameFilters(const char* filter);
