// The signal generator: a shape or an arbitrary table from a file, its
// frequency and amplitude, and the frequency the generator really plays.
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace kvview {

// What the generator should play. shape is a kv_dds_waveform, or TABLE.
struct GeneratorRequest {
  static constexpr int TABLE = -1;
  int shape = 0;
  double frequency_hz = 1000;
  double amplitude_v = 1;
  QString table_path;  // with TABLE: a CSV, one DAC code a line (column 1)
};

class GeneratorPanel : public QWidget {
  Q_OBJECT

 public:
  explicit GeneratorPanel(QWidget* parent = nullptr);

  GeneratorRequest Request() const;
  void SetRequest(const GeneratorRequest& request);
  // What the generator reports: the frequency it plays, or why it refused.
  void ShowPlayed(double played_hz);
  void ShowFailure(const QString& why);
  void ShowOff();

 signals:
  void PlayClicked(const GeneratorRequest& request);
  void OffClicked();

 private:
  QComboBox* shape_;
  QDoubleSpinBox* frequency_;
  QDoubleSpinBox* amplitude_;
  QLineEdit* table_path_;
  QLabel* played_;
};

}  // namespace kvview
