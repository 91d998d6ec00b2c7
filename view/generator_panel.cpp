#include "view/generator_panel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "include/kvscope.h"
#include "view/readouts.h"

namespace kvview {
namespace {

// The generator's limits: 1 Hz to 100 MHz, up to 2.5 V peak.
constexpr double MIN_FREQUENCY_HZ = 1;
constexpr double MAX_FREQUENCY_HZ = 100e6;
constexpr double MAX_AMPLITUDE_V = 2.5;

const std::pair<int, const char*> SHAPES[] = {{KV_DDS_SINE, "Sine"},
                                              {KV_DDS_SQUARE, "Square"},
                                              {KV_DDS_TRIANGLE, "Triangle"},
                                              {KV_DDS_SAWTOOTH, "Sawtooth"},
                                              {GeneratorRequest::TABLE, "Table from file"}};

}  // namespace

GeneratorPanel::GeneratorPanel(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  shape_ = new QComboBox;
  shape_->setObjectName("dds_shape");
  for (auto [shape, name] : SHAPES) shape_->addItem(tr(name), shape);
  frequency_ = new QDoubleSpinBox;
  frequency_->setObjectName("dds_frequency");
  frequency_->setRange(MIN_FREQUENCY_HZ, MAX_FREQUENCY_HZ);
  frequency_->setDecimals(3);
  frequency_->setSuffix(" Hz");
  amplitude_ = new QDoubleSpinBox;
  amplitude_->setObjectName("dds_amplitude");
  amplitude_->setRange(0, MAX_AMPLITUDE_V);
  amplitude_->setDecimals(3);
  amplitude_->setSingleStep(0.1);
  amplitude_->setSuffix(" V peak");
  table_path_ = new QLineEdit;
  table_path_->setObjectName("dds_table");
  auto* browse = new QPushButton(tr("Browse..."));
  auto* table_row = new QHBoxLayout;
  table_row->addWidget(table_path_);
  table_row->addWidget(browse);
  auto* play = new QPushButton(tr("Play"));
  play->setObjectName("dds_play");
  auto* off = new QPushButton(tr("Off"));
  off->setObjectName("dds_off");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(play);
  buttons->addWidget(off);
  played_ = new QLabel(tr("Off"));
  played_->setObjectName("dds_played");
  played_->setWordWrap(true);
  form->addRow(tr("Shape"), shape_);
  form->addRow(tr("Frequency"), frequency_);
  form->addRow(tr("Amplitude"), amplitude_);
  form->addRow(tr("Table"), table_row);
  form->addRow(buttons);
  form->addRow(tr("Playing"), played_);
  SetRequest(GeneratorRequest{});

  connect(browse, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, tr("Table of DAC codes"), QString(),
                                                      tr("CSV tables (*.csv *.txt);;All files (*)"));
    if (path.isEmpty()) return;
    table_path_->setText(path);
    shape_->setCurrentIndex(shape_->findData(GeneratorRequest::TABLE));
  });
  connect(play, &QPushButton::clicked, this, [this] { emit PlayClicked(Request()); });
  connect(off, &QPushButton::clicked, this, &GeneratorPanel::OffClicked);
}

GeneratorRequest GeneratorPanel::Request() const {
  return {shape_->currentData().toInt(), frequency_->value(), amplitude_->value(),
          table_path_->text()};
}

void GeneratorPanel::SetRequest(const GeneratorRequest& r) {
  const int index = shape_->findData(r.shape);
  shape_->setCurrentIndex(index < 0 ? 0 : index);
  frequency_->setValue(r.frequency_hz);
  amplitude_->setValue(r.amplitude_v);
  table_path_->setText(r.table_path);
}

void GeneratorPanel::ShowPlayed(double played_hz) {
  played_->setText(QString::fromStdString(FormatSi(played_hz, "Hz", 7)));
}

void GeneratorPanel::ShowFailure(const QString& why) { played_->setText(tr("Refused: %1").arg(why)); }

void GeneratorPanel::ShowOff() { played_->setText(tr("Off")); }

}  // namespace kvview
