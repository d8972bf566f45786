/*
 * Fills a window with a line chart of one keyword and a table of risers, both read from the store.
 * Each change of the charted keyword goes through show_keyword(), whether it comes from the
 * constructor, the search box or a selected table row. refresh_risers() rereads the table alone
 * and leaves the chart as it is. The store is kept by reference and read again on each of these
 * calls.
 */
#include "ripplecast/history/tfrm_history.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QShortcut>
#include <QTableWidgetItem>
#include <QValueAxis>
#include <algorithm>
#include <string>
#include <vector>

#include "ripplecast/history/history_source.h"
#include "ui_tfrm_history.h"

namespace ripplecast {

namespace {

constexpr int64_t kDaySeconds = 24 * 60 * 60;

// The caller passes the item to setItem(), which gives the table ownership of it.
QTableWidgetItem* number_item(int64_t n) {
  auto* item = new QTableWidgetItem(QString::number(n));
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

}  // namespace

TfrmHistory::TfrmHistory(HistorySource& store, const QString& keyword, QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TfrmHistory>()), store_(store) {
  ui->setupUi(this);

  chart_ = new QChart();
  chart_->legend()->hide();
  line_ = new QLineSeries(chart_);
  chart_->addSeries(line_);
  time_axis_ = new QDateTimeAxis(chart_);
  time_axis_->setTickCount(6);
  chart_->addAxis(time_axis_, Qt::AlignBottom);
  score_axis_ = new QValueAxis(chart_);
  score_axis_->setLabelFormat(QStringLiteral("%d"));
  chart_->addAxis(score_axis_, Qt::AlignLeft);
  // The series and both axes must already belong to the chart, or attaching them has no effect.
  line_->attachAxis(time_axis_);
  line_->attachAxis(score_axis_);
  ui->chtHistory->setChart(chart_);
  ui->chtHistory->setRenderHint(QPainter::Antialiasing);

  QHeaderView* header = ui->LvRisers->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < 4; ++c) {
    header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // The form has to define header items for columns 1 to 3, since the pointer is used unchecked.
    ui->LvRisers->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  ui->LvRisers->verticalHeader()->setDefaultSectionSize(20);

  connect(ui->eSearch, &QLineEdit::returnPressed, this, &TfrmHistory::eSearchReturn);
  connect(ui->bShow, &QPushButton::clicked, this, &TfrmHistory::eSearchReturn);
  connect(ui->LvRisers, &QTableWidget::itemSelectionChanged, this, &TfrmHistory::LvRisersSelect);
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    ui->eSearch->setFocus(Qt::ShortcutFocusReason);
    ui->eSearch->selectAll();
  });
  auto* close_key = new QShortcut(QKeySequence::Cancel, this);
  connect(close_key, &QShortcut::activated, this, &QWidget::close);

  // Both calls read the store, so it must be usable before the window is created.
  refresh_risers();
  show_keyword(keyword);
  ui->eSearch->setFocus();
}

// Defined here because the unique_ptr needs the full type from ui_tfrm_history.h to delete it.
TfrmHistory::~TfrmHistory() = default;

void TfrmHistory::refresh_risers() {
  const std::vector<HistoryRiser> risers = store_.risers();
  // Refilling can change the selection. With the table's signals blocked, that does not run
  // LvRisersSelect() and chart another keyword.
  const QSignalBlocker quiet(ui->LvRisers);
  ui->LvRisers->clearContents();
  // The rows must exist first, as setItem() ignores a row outside the table.
  ui->LvRisers->setRowCount(static_cast<int>(risers.size()));
  for (size_t i = 0; i < risers.size(); ++i) {
    const int row = static_cast<int>(i);
    const HistoryRiser& r = risers[i];
    ui->LvRisers->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(r.keyword)));
    ui->LvRisers->setItem(row, 1, number_item(r.previous));
    ui->LvRisers->setItem(row, 2, number_item(r.current));
    ui->LvRisers->setItem(row, 3, number_item(r.difference));
  }
}

void TfrmHistory::show_keyword(const QString& keyword) {
  charted_ = keyword;
  // Setting the same text again would move the cursor to the end and clear the undo history.
  if (ui->eSearch->text() != keyword) ui->eSearch->setText(keyword);
  const std::vector<HistoryPoint> points =
      keyword.isEmpty() ? std::vector<HistoryPoint>{} : store_.series(keyword.toStdString());

  QList<QPointF> xy;
  xy.reserve(static_cast<qsizetype>(points.size()));
  int64_t top = 0;
  for (const HistoryPoint& p : points) {
    // The time axis counts in milliseconds: 1700000000 s becomes 1700000000000, which a double
    // holds exactly.
    xy.append(QPointF(static_cast<double>(p.at) * 1000.0, static_cast<double>(p.score)));
    top = std::max(top, p.score);
  }
  line_->replace(xy);
  // A handful of runs shows as dots too; a single one would draw no line at all.
  line_->setPointsVisible(points.size() <= 48);

  // The store returns a point for every run, even one without the keyword, so a top of 0 and not
  // an empty list is what marks a keyword without a record.
  if (keyword.isEmpty()) {
    chart_->setTitle(QString());
  } else if (top == 0) {
    chart_->setTitle(QStringLiteral("%1（記録がありません）").arg(keyword));
  } else {
    chart_->setTitle(keyword);
  }
  int64_t first = points.empty() ? 0 : points.front().at;
  int64_t last = points.empty() ? 0 : points.back().at;
  // Runs close together (a few extractions in a row) get some room on both sides.
  if (last - first < 60 * 60) {
    // Runs 600 s apart get 60 s on each side, 5 s apart get the minimum of 1 s. A single run gets
    // 30 s on each side, and so does an empty chart, so the range never has zero width.
    const int64_t pad = last == first ? 30 : std::max<int64_t>((last - first) / 10, 1);
    first -= pad;
    last += pad;
  }
  // Local time, as the user reads the clock.
  const int64_t span = last - first;
  // The padded span picks the format: three days give "MM/dd", exactly two days still show the
  // hour, and 720 s show seconds.
  time_axis_->setFormat(span > 90 * kDaySeconds  ? QStringLiteral("yyyy/MM")
                        : span > 2 * kDaySeconds ? QStringLiteral("MM/dd")
                        : span > 2 * 60 * 60     ? QStringLiteral("MM/dd HH:mm")
                                                 : QStringLiteral("HH:mm:ss"));
  time_axis_->setRange(QDateTime::fromSecsSinceEpoch(first), QDateTime::fromSecsSinceEpoch(last));
  // Room above the highest point, so it does not sit on the frame.
  score_axis_->setRange(0, static_cast<double>(std::max<int64_t>(top, 1)) * 1.1);
  score_axis_->applyNiceNumbers();
}

void TfrmHistory::LvRisersSelect() {
  const QList<QTableWidgetItem*> chosen = ui->LvRisers->selectedItems();
  if (chosen.isEmpty()) return;
  // Any selected cell leads to the keyword, which is in column 0 of its row.
  const QTableWidgetItem* item = ui->LvRisers->item(chosen.front()->row(), 0);
  if (item) show_keyword(item->text());
}

void TfrmHistory::eSearchReturn() {
  // Trimmed as the tally trims its keywords: full-width spaces can be part of one.
  QString text = ui->eSearch->text();
  while (!text.isEmpty() && text.front().unicode() <= 32) text.remove(0, 1);
  while (!text.isEmpty() && text.back().unicode() <= 32) text.chop(1);
  // An empty text is passed on too; it clears the chart and its title without asking the store.
  show_keyword(text);
}

}  // namespace ripplecast
