// The window-framework layer in one include.
#pragma once

#include "tool/framework/afx_types.h"
#include "tool/framework/app.h"
#include "tool/framework/controls.h"
#include "tool/framework/cstring.h"
#include "tool/framework/dialog.h"
#include "tool/framework/file.h"
#include "tool/framework/file_dialog.h"
#include "tool/framework/gdi.h"
#include "tool/framework/menu.h"
#include "tool/framework/message_box.h"
#include "tool/framework/resources.h"
#include "tool/framework/window.h"
