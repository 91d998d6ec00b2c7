#include "view/measure_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

#include "view/screen_painter.h"

namespace kvview {
namespace {

constexpr int MEASUREMENT_ROWS = 9;
const QColor OVER_RANGE_COLOUR(255, 80, 80);
// The widest a measurement reads (a mark, sign, three digits and unit).
const char* const WIDEST_VALUE = "~-888 mV";
constexpr int CELL_PADDING = 12;
const char* const STATISTIC_COLUMNS[] = {"Count", "Mean", "Min", "Max", "σ"};
const char* const LONGEST_NAME = "Duty cycle";
const char* const WIDEST_STATISTIC = "-888 mV";

}  // namespace

MeasurePanel::MeasurePanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* cursor_row = new QHBoxLayout;
  cursors_on_ = new QCheckBox(tr("Cursors on"));
  cursors_on_->setObjectName("cursors_on");
  cursor_channel_ = new QComboBox;
  cursor_channel_->setObjectName("cursor_channel");
  for (int c = 0; c < KV_CHANNELS; ++c) cursor_channel_->addItem(QString("CH%1").arg(c + 1));
  cursor_row->addWidget(cursors_on_);
  cursor_row->addWidget(cursor_channel_);
  layout->addLayout(cursor_row);
  cursor_text_ = new QLabel;
  cursor_text_->setObjectName("cursor_readout");
  cursor_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(cursor_text_);

  table_ = new QTableWidget(MEASUREMENT_ROWS, KV_CHANNELS);
  table_->setObjectName("measurements");
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Values stay on one line: no wrapping, and columns never narrower than
  // the widest value a measurement takes.
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideNone);
  table_->horizontalHeader()->setMinimumSectionSize(
      table_->fontMetrics().horizontalAdvance(WIDEST_VALUE) + CELL_PADDING);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  for (int c = 0; c < KV_CHANNELS; ++c) {
    auto* header = new QTableWidgetItem(QString("CH%1").arg(c + 1));
    header->setForeground(ChannelColour(c).darker(130));
    table_->setHorizontalHeaderItem(c, header);
  }
  kv_measurements none{};
  const auto rows = MeasurementRows(none);
  for (int r = 0; r < MEASUREMENT_ROWS; ++r) {
    table_->setVerticalHeaderItem(r, new QTableWidgetItem(QString::fromStdString(rows[r].name)));
    for (int c = 0; c < KV_CHANNELS; ++c) table_->setItem(r, c, new QTableWidgetItem);
  }
  layout->addWidget(table_);
  // Wide enough for the row names and four columns of values.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setMinimumWidth(table_->fontMetrics().horizontalAdvance(LONGEST_NAME) + CELL_PADDING * 2 +
                          KV_CHANNELS * table_->horizontalHeader()->minimumSectionSize() +
                          2 * table_->frameWidth());

  layout->addWidget(MakeStatistics());
  layout->addStretch(1);

  auto changed = [this] { emit CursorsToggled(cursors_on_->isChecked(), cursor_channel_->currentIndex()); };
  connect(cursors_on_, &QCheckBox::toggled, this, changed);
  connect(cursor_channel_, &QComboBox::activated, this, changed);
}

void MeasurePanel::SetMeasured(const Measured& measured) {
  for (int c = 0; c < KV_CHANNELS; ++c) {
    const bool shown = measured.ok[c];
    const bool over = shown && measured.values[c].over_range;
    std::vector<MeasurementRow> rows;
    if (shown) rows = MeasurementRows(measured.values[c]);
    for (int r = 0; r < MEASUREMENT_ROWS; ++r) {
      QTableWidgetItem* item = table_->item(r, c);
      item->setText(shown ? QString::fromStdString(rows[r].value) : QString());
      item->setForeground(over ? OVER_RANGE_COLOUR : palette().color(QPalette::Text));
      item->setToolTip(over ? tr("Over range: the signal passed the converter's ends") : QString());
    }
  }
}

QWidget* MeasurePanel::MakeStatistics() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  statistics_on_ = new QCheckBox(tr("Statistics"));
  statistics_on_->setObjectName("statistics_on");
  statistics_channel_ = new QComboBox;
  statistics_channel_->setObjectName("statistics_channel");
  for (int c = 0; c < KV_CHANNELS; ++c) statistics_channel_->addItem(QString("CH%1").arg(c + 1));
  auto* reset = new QPushButton(tr("Reset"));
  reset->setObjectName("statistics_reset");
  row->addWidget(statistics_on_);
  row->addWidget(statistics_channel_);
  row->addWidget(reset);
  layout->addLayout(row);
  statistics_table_ = new QTableWidget(MEASUREMENT_ROWS, static_cast<int>(std::size(STATISTIC_COLUMNS)));
  statistics_table_->setObjectName("statistics");
  statistics_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  statistics_table_->setWordWrap(false);
  statistics_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  statistics_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  statistics_table_->horizontalHeader()->setMinimumSectionSize(
      statistics_table_->fontMetrics().horizontalAdvance(WIDEST_STATISTIC) + CELL_PADDING / 2);
  statistics_table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  statistics_table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (int c = 0; c < statistics_table_->columnCount(); ++c) {
    statistics_table_->setHorizontalHeaderItem(c, new QTableWidgetItem(tr(STATISTIC_COLUMNS[c])));
  }
  for (int r = 0; r < MEASUREMENT_ROWS; ++r) {
    statistics_table_->setVerticalHeaderItem(r, new QTableWidgetItem(table_->verticalHeaderItem(r)->text()));
    for (int c = 0; c < statistics_table_->columnCount(); ++c) statistics_table_->setItem(r, c, new QTableWidgetItem);
  }
  statistics_table_->hide();
  layout->addWidget(statistics_table_);
  connect(statistics_on_, &QCheckBox::toggled, this, [this](bool on) {
    statistics_table_->setVisible(on);
    emit StatisticsToggled(on);
  });
  connect(statistics_channel_, &QComboBox::activated, this, &MeasurePanel::ShowStatistics);
  connect(reset, &QPushButton::clicked, this, &MeasurePanel::StatisticsReset);
  return box;
}

void MeasurePanel::SetStatisticsOn(bool on) {
  const QSignalBlocker block(statistics_on_);
  statistics_on_->setChecked(on);
  statistics_table_->setVisible(on);
}

void MeasurePanel::SetStatistics(std::shared_ptr<const Statistics> statistics) {
  statistics_ = std::move(statistics);
  ShowStatistics();
}

void MeasurePanel::ShowStatistics() {
  const int c = statistics_channel_->currentIndex();
  const bool shown = statistics_ && statistics_->ok[c];
  std::vector<StatisticRow> rows;
  if (shown) rows = StatisticRows(statistics_->values[c]);
  for (int r = 0; r < MEASUREMENT_ROWS; ++r) {
    const std::string* cells[] = {shown ? &rows[r].count : nullptr, shown ? &rows[r].mean : nullptr,
                                  shown ? &rows[r].min : nullptr, shown ? &rows[r].max : nullptr,
                                  shown ? &rows[r].std : nullptr};
    for (int col = 0; col < statistics_table_->columnCount(); ++col) {
      statistics_table_->item(r, col)->setText(cells[col] ? QString::fromStdString(*cells[col]) : QString());
    }
  }
}

void MeasurePanel::SetCursors(bool on, const Cursors& cursors, int channel) {
  const QSignalBlocker block_on(cursors_on_), block_channel(cursor_channel_);
  cursors_on_->setChecked(on);
  cursor_channel_->setCurrentIndex(channel);
  if (!on) {
    cursor_text_->clear();
    return;
  }
  const CursorReadout r = ReadCursors(cursors);
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  cursor_text_->setText(tr("t1 %1   t2 %2\nΔt %3   1/Δt %4\nV1 %5   V2 %6   ΔV %7")
                            .arg(q(r.t1), q(r.t2), q(r.dt), q(r.inverse_dt), q(r.v1), q(r.v2),
                                 q(r.dv)));
}

}  // namespace kvview
