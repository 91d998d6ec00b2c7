// Resources of the program: dialog templates in dialog units, string table,
// icons and version block. The program defines AfxGetResourceTable(); the
// framework looks its resources up there, as the platform looks them up in
// the program file.
#pragma once

#include <span>

#include "tool/framework/afx_types.h"

// Window styles used by the templates.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_CENTERIMAGE = 0x0200;

// Control id of controls that are never addressed.
constexpr int IDC_STATIC = -1;

enum class ControlKind { STATIC_TEXT, ICON, EDIT, PUSH_BUTTON, DEFAULT_PUSH_BUTTON, TAB_CONTROL };

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // for ICON: unused, see icon
  UINT icon;         // icon resource of an ICON control
  short x, y, cx, cy;
  DWORD style;       // a control without WS_VISIBLE is created hidden
};

struct DialogTemplate {
  UINT id;
  short cx, cy;
  const char* caption;  // null: no caption
  const char* font;
  int point_size;
  DWORD style;
  DWORD ex_style;
  std::span<const ControlTemplate> controls;
};

struct StringResource {
  UINT id;
  const char* text;
};

// One image of an icon: `size` rows of `size` characters, each a hex digit
// naming a colour of the 16-colour palette, or '.' for transparent.
struct IconImage {
  int size;
  const char* const* rows;
};

struct IconResource {
  UINT id;
  std::span<const IconImage> images;
};

struct VersionResource {
  const char* file_version;
  const char* product_version;
  const char* internal_name;
  const char* original_filename;
};

struct ResourceTable {
  std::span<const DialogTemplate> dialogs;
  std::span<const StringResource> strings;
  std::span<const IconResource> icons;
  const VersionResource* version;
};

// Defined by the program.
const ResourceTable& AfxGetResourceTable();

// Null when the program has no such resource.
const DialogTemplate* FindDialogTemplate(UINT id);
const char* FindStringResource(UINT id);
const IconResource* FindIconResource(UINT id);
