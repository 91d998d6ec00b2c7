// Readouts beside the screen: the cursors (positions, differences, 1/dt)
// and a column of measurements per channel, over-range marked.
#pragma once

#include <QWidget>

#include "view/frame.h"
#include "view/knobs.h"
#include "view/readouts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;

namespace kvview {

class MeasurePanel : public QWidget {
  Q_OBJECT

 public:
  explicit MeasurePanel(QWidget* parent = nullptr);

  // Fills the table (a channel not measured shows empty cells).
  void SetMeasured(const Measured& measured);
  void SetCursors(bool on, const Cursors& cursors, int channel);

 signals:
  // The user switched the cursors on or off or read them on another channel.
  void CursorsToggled(bool on, int channel);

 private:
  QCheckBox* cursors_on_;
  QComboBox* cursor_channel_;
  QLabel* cursor_text_;
  QTableWidget* table_;
};

}  // namespace kvview
