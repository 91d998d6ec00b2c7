// Readouts beside the screen: the cursors (positions, differences, 1/dt),
// a column of measurements per channel, over-range marked, and the
// statistics of one channel's measurements over the records, with a reset.
#pragma once

#include <QWidget>
#include <memory>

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
  // Fills the statistics table from `statistics` (null: empty).
  void SetStatistics(std::shared_ptr<const Statistics> statistics);
  void SetStatisticsOn(bool on);

 signals:
  // The user switched the cursors on or off or read them on another channel.
  void CursorsToggled(bool on, int channel);
  void StatisticsToggled(bool on);
  void StatisticsReset();

 private:
  QCheckBox* cursors_on_;
  QComboBox* cursor_channel_;
  QLabel* cursor_text_;
  QTableWidget* table_;
  QCheckBox* statistics_on_;
  QComboBox* statistics_channel_;
  QTableWidget* statistics_table_;
  std::shared_ptr<const Statistics> statistics_;
  void ShowStatistics();
  QWidget* MakeStatistics();
};

}  // namespace kvview
