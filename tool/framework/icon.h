// Icons of the program's resources, as images a window or device context
// can show.
#pragma once

#include <QIcon>
#include <QImage>
#include <vector>

#include "tool/framework/afx_types.h"

struct IconHandle {
  std::vector<QImage> images;  // largest first
};

// The icon resource `id`, loaded once and kept for the life of the program;
// null when the program has no such icon.
HICON LoadIconResource(UINT id);

// The image of `icon` closest to `size` pixels (null image for no icon).
QImage IconImageOfSize(HICON icon, int size);

QIcon IconToQIcon(HICON icon);
