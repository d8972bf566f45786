#pragma once
// The history window "履歴": a line chart of one keyword's score over the stored runs, with
// the time axis in local time, a box to type the keyword, and the table "急上昇" of the
// keywords that rose most between the last two runs; selecting a row charts that keyword.
#include <QString>
#include <QWidget>
#include <memory>

#include "ripplecast/history/history_view.h"

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace ripplecast {

namespace Ui {
class TfrmHistory;
}  // namespace Ui

class TfrmHistory : public QWidget, public HistoryView {
  Q_OBJECT
 public:
  // Reads the risers and charts `keyword` (may be empty). The store must outlive the window.
  TfrmHistory(HistorySource& store, const QString& keyword, QWidget* parent = nullptr);
  ~TfrmHistory() override;

  QWidget* widget() override { return this; }
  void show_keyword(const QString& keyword) override;
  const QString& charted() const override { return charted_; }
  void refresh_risers() override;

 private:
  void LvRisersSelect();
  void eSearchReturn();

  std::unique_ptr<Ui::TfrmHistory> ui;
  HistorySource& store_;
  QChart* chart_ = nullptr;  // owned by the chart view
  QLineSeries* line_ = nullptr;
  QDateTimeAxis* time_axis_ = nullptr;
  QValueAxis* score_axis_ = nullptr;
  QString charted_;
};

}  // namespace ripplecast
