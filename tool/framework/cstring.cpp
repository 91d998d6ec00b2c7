/*
 * Connects CString to string resources, printf-style formatting and Qt's text type.
 */
#include "tool/framework/cstring.h"

#include <QString>
#include <cstdarg>
#include <cstdio>

#include "tool/framework/resources.h"

BOOL CString::LoadString(UINT id) {
  const char* text = FindStringResource(id);
  text_ = text != nullptr ? text : "";
  return text != nullptr;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up `args`, so the writing pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    text_.clear();
    return;
  }
  // The extra byte is for the terminator and is cut off below: "%d" with 42 takes 3 bytes, then
  // shrinks to 2. Building the text apart keeps arguments that point into this string valid.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<size_t>(length));
  text_ = std::move(text);
}

QString CString::ToQString() const { return QString::fromLocal8Bit(text_.c_str()); }

CString CString::FromQString(const QString& text) { return CString(text.toLocal8Bit().toStdString()); }
