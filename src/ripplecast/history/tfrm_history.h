#pragma once
// The history window "履歴": a line chart of one keyword's score over the stored runs, with
// the time axis in local time, a box to type the keyword, and the table "急上昇" of the
// keywords that rose most between the last two runs; selecting a row charts that keyword.
#include <QString>
#include <QWidget>
#include <memory>

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace ripplecast {

class HistoryStore;
namespace Ui {
class TfrmHistory;
}  // namespace Ui

class TfrmHistory : public QWidget {
  Q_OBJECT
 public:
  // Reads the risers and charts `keyword` (may be empty). The store must outlive the window.
  TfrmHistory(HistoryStore& store, const QString& keyword, QWidget* parent = nullptr);
  ~TfrmHistory() override;

  // Charts the keyword's score over every stored run and puts it into the search box.
  void show_keyword(const QString& keyword);
  // The keyword now charted.
  const QString& charted() const { return charted_; }
  // Reads the risers table again (after a new run).
  void refresh_risers();

 private:
  void LvRisersSelect();
  void eSearchReturn();

  std::unique_ptr<Ui::TfrmHistory> ui;
  HistoryStore& store_;
  QChart* chart_ = nullptr;  // owned by the chart view
  QLineSeries* line_ = nullptr;
  QDateTimeAxis* time_axis_ = nullptr;
  QValueAxis* score_axis_ = nullptr;
  QString charted_;
};

}  // namespace ripplecast
