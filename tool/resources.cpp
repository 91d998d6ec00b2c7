// Velkor's resources: dialog templates in dialog units, the string table,
// icon 128 and the version block.
#include "tool/framework/resources.h"
#include "tool/resource.h"

namespace {

// Dialog 102, the main dialog.
// The second warning names the files the tool needs beside it, as they are
// called on the system it runs on.
#if defined(_WIN32)
#define UPGRADE_FILES_NOTE                                                                      \
  "2. KVSoftDll.dll, KVHardDll.dll and Dranfel.exe must be put in the same file, then once " \
  "open Dranfel.exe, device can do upgrade."
#else
#define UPGRADE_FILES_NOTE                                                                       \
  "2. libKVSoftDll.so, libKVHardDll.so and Velkor must be in the same folder (or the libraries " \
  "installed), then once Velkor is open, the device can do the upgrade."
#endif

constexpr ControlTemplate MAIN_DIALOG_CONTROLS[] = {
    {IDC_TAB_PAGES, ControlKind::TAB_CONTROL, "Tab1", 0, 7, 7, 375, 213, WS_CHILD | WS_VISIBLE},
};

// Dialog 100, the About box.
constexpr ControlTemplate ABOUT_CONTROLS[] = {
    {IDC_STATIC, ControlKind::ICON, nullptr, IDR_MAINFRAME, 11, 17, 20, 20, WS_CHILD | WS_VISIBLE},
    {IDC_STATIC, ControlKind::STATIC_TEXT, "Velkor Version 1.0", 0, 40, 10, 119, 8,
     WS_CHILD | WS_VISIBLE | SS_NOPREFIX},
    {IDC_STATIC, ControlKind::STATIC_TEXT, "Oscilloscope FPGA image update", 0, 40, 25, 119, 8,
     WS_CHILD | WS_VISIBLE},
    {IDOK, ControlKind::DEFAULT_PUSH_BUTTON, "OK", 0, 178, 7, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
};

// Dialog 130, the update page.
constexpr ControlTemplate UPDATE_PAGE_CONTROLS[] = {
    {IDC_LABEL_FILE_PATH, ControlKind::STATIC_TEXT, "Update File Path", 0, 26, 26, 74, 8,
     WS_CHILD | WS_VISIBLE},
    {IDC_EDIT_FILE_PATH, ControlKind::EDIT, nullptr, 0, 55, 43, 256, 12,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {IDC_BTN_BROWSE, ControlKind::PUSH_BUTTON, "...", 0, 312, 43, 14, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDC_BTN_UPDATE, ControlKind::DEFAULT_PUSH_BUTTON, "Update", 0, 149, 144, 69, 20,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDC_BTN_READ_FLASH, ControlKind::PUSH_BUTTON, "Read Flash", 0, 326, 7, 51, 17,
     WS_CHILD | WS_TABSTOP},
    {IDC_STATUS, ControlKind::STATIC_TEXT, nullptr, 0, 56, 13, 254, 11, WS_CHILD | SS_CENTERIMAGE},
    {IDC_PROGRESS, ControlKind::STATIC_TEXT, nullptr, 0, 56, 59, 254, 13,
     WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE},
    {IDC_STATIC, ControlKind::STATIC_TEXT,
     " Warning: \n1. Don't operate the device (like turn off, or disconnect the USB cable etc.) "
     "during the upgrading process, or the DSO will become abnormal, and even cannot work. ",
     0, 35, 93, 324, 23, WS_CHILD | WS_VISIBLE},
    {IDC_STATIC, ControlKind::STATIC_TEXT,
     UPGRADE_FILES_NOTE,
     0, 35, 121, 324, 22, WS_CHILD | WS_VISIBLE},
    {IDC_LABEL_DURATION, ControlKind::STATIC_TEXT, "This may take about 2 minutes", 0, 57, 73, 254,
     9, WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE},
};

// Dialog 129, the WiFi reset page.
constexpr ControlTemplate WIFI_PAGE_CONTROLS[] = {
    {IDC_BTN_RESET_WIFI, ControlKind::PUSH_BUTTON, "Reset WIFI", 0, 142, 71, 95, 20,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDC_LABEL_RESET_WAIT, ControlKind::STATIC_TEXT,
     "It may takes about 90 seconds,please wait a moment.", 0, 15, 26, 346, 24,
     WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE},
};

constexpr DWORD POPUP_DIALOG = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

constexpr DialogTemplate DIALOGS[] = {
    {IDD_UPDATETOOL_DIALOG, 389, 228, "Update Tool", "MS Sans Serif", 8,
     POPUP_DIALOG | WS_VISIBLE, WS_EX_APPWINDOW, MAIN_DIALOG_CONTROLS},
    {IDD_ABOUTBOX, 235, 55, "About Velkor", "MS Sans Serif", 8, POPUP_DIALOG, 0, ABOUT_CONTROLS},
    {IDD_UPDATE_PAGE, 393, 191, nullptr, "Arial", 8, WS_CHILD, 0, UPDATE_PAGE_CONTROLS},
    {IDD_WIFI_RESET_PAGE, 379, 162, nullptr, "Arial", 8, WS_CHILD, 0, WIFI_PAGE_CONTROLS},
};

constexpr StringResource STRINGS[] = {
    {IDS_ABOUTBOX, "&About Velkor..."},
};

// Icon 128: an oscilloscope with a trace on its screen, 16 colours.
constexpr const char* ICON_32[] = {
    "................................",
    "................................",
    "................................",
    ".777777777777777777777777777770.",
    ".788888888888888888888888888880.",
    ".788888888888888888888888888880.",
    ".788000000000000000000088888880.",
    ".7880000A000000000A000088888880.",
    ".788000AAA0000000AAA00088FFF880.",
    ".78800AA0A0000000A0AA0088FFF880.",
    ".78800A00A0000000A00A0088888880.",
    ".78800A00A0000000A00A0088888880.",
    ".78800A00AA00000AA00A0088888880.",
    ".7880AA000A00000A000AA088888880.",
    ".7880A0000A00000A0000A088FFF880.",
    ".7880A0000A00000A0000A088FFF880.",
    ".7882A2020AA202AA0202A288888880.",
    ".7880000000A000A000000088888880.",
    ".7880000000A000A000000088888880.",
    ".7880000000A000A000000088888880.",
    ".7880000000A000A000000088FFF880.",
    ".7880000000AA0AA000000088FFF880.",
    ".78800000000A0A0000000088888880.",
    ".78800000000A0A0000000088888880.",
    ".78800000000AAA0000000088888880.",
    ".788000000000A00000000088888880.",
    ".788000000000000000000088888880.",
    ".788888888888888888888888888880.",
    ".788888888888888888888888888880.",
    ".000000000000000000000000000000.",
    "................................",
    "................................",
};

constexpr const char* ICON_16[] = {
    "................",
    "7777777777777770",
    "7888888888888880",
    "7800000000008880",
    "7800A0000A008F80",
    "780AAA00AAA08880",
    "780A0A00A0A08880",
    "782A2AAAA0A08880",
    "780000AA00008F80",
    "780000AA00008880",
    "780000AA00008880",
    "7800000000008880",
    "7800000000008880",
    "7888888888888880",
    "0000000000000000",
    "................",
};

constexpr IconImage MAINFRAME_IMAGES[] = {{32, ICON_32}, {16, ICON_16}};

constexpr IconResource ICONS[] = {
    {IDR_MAINFRAME, MAINFRAME_IMAGES},
};

constexpr VersionResource VERSION = {"1.0.0.1", "1.0.0.1", "Velkor", "Velkor.EXE"};

constexpr ResourceTable RESOURCES = {DIALOGS, STRINGS, ICONS, &VERSION};

}  // namespace

const ResourceTable& AfxGetResourceTable() { return RESOURCES; }
