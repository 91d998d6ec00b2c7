// Resource ids of Velkor: dialogs, string, icon and control ids.
#pragma once

constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDS_ABOUTBOX = 101;
constexpr unsigned IDD_UPDATETOOL_DIALOG = 102;
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDD_WIFI_RESET_PAGE = 129;
constexpr unsigned IDD_UPDATE_PAGE = 130;

// Main dialog.
constexpr int IDC_TAB_PAGES = 1000;
// Update page.
constexpr int IDC_LABEL_FILE_PATH = 1000;
constexpr int IDC_EDIT_FILE_PATH = 1002;
constexpr int IDC_BTN_BROWSE = 1003;
constexpr int IDC_BTN_UPDATE = 1004;
constexpr int IDC_BTN_READ_FLASH = 1005;
constexpr int IDC_STATUS = 1006;
constexpr int IDC_PROGRESS = 1007;
constexpr int IDC_LABEL_DURATION = 1008;
// WiFi reset page.
constexpr int IDC_BTN_RESET_WIFI = 1001;
constexpr int IDC_LABEL_RESET_WAIT = 1002;

// System-menu command of the About item.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
