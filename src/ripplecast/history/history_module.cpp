// The history window's module: the one entry point the main window resolves.
#include "ripplecast/history/history_view.h"
#include "ripplecast/history/tfrm_history.h"

extern "C" __attribute__((visibility("default"))) ripplecast::HistoryView* rc_history_view_create(
    int version, ripplecast::HistorySource& store, const QString& keyword, QWidget* parent) {
  if (version != ripplecast::kHistoryViewVersion) return nullptr;
  return new ripplecast::TfrmHistory(store, keyword, parent);
}

// The exported name and the one the main window resolves must stay the same.
static_assert(sizeof(ripplecast::HistoryViewCreate) == sizeof(&rc_history_view_create));
