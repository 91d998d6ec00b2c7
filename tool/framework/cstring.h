// CString: the framework's text type, narrow characters in the system's
// multibyte encoding (UTF-8 here).
#pragma once

#include <string>

#include "tool/framework/afx_types.h"

class QString;

class CString {
 public:
  CString() = default;
  CString(const char* text) : text_(text != nullptr ? text : "") {}
  CString(std::string text) : text_(std::move(text)) {}

  operator const char*() const { return text_.c_str(); }
  const std::string& str() const { return text_; }

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

  // Loads string resource `id`; false (and empty) when there is none.
  BOOL LoadString(UINT id);
  // printf-style formatting into this string.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CString& operator+=(const CString& more) {
    text_ += more.text_;
    return *this;
  }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const char* b) { return a.text_ == b; }

  QString ToQString() const;
  static CString FromQString(const QString& text);

 private:
  std::string text_;
};
