#pragma once
// The history window "履歴" as the main window drives it. The window is made by the module
// libripplecast_history.so, which alone links Qt Charts and is loaded at the first "履歴" click;
// the module exports one C function, kHistoryViewEntry, of type HistoryViewCreate.
#include <QString>

class QWidget;

namespace ripplecast {

class HistorySource;

class HistoryView {
 public:
  // The window itself: owned by its Qt parent, and deleted with it or when it closes.
  virtual QWidget* widget() = 0;
  // Charts the keyword's score over every stored run and puts it into the search box.
  virtual void show_keyword(const QString& keyword) = 0;
  // The keyword now charted.
  virtual const QString& charted() const = 0;
  // Reads the risers table again (after a new run).
  virtual void refresh_risers() = 0;

 protected:
  ~HistoryView() = default;
};

// Null when `version` is not the module's own. The store must outlive the window.
using HistoryViewCreate = HistoryView* (*)(int version, HistorySource& store,
                                           const QString& keyword, QWidget* parent);
inline constexpr int kHistoryViewVersion = 1;
inline constexpr const char* kHistoryViewEntry = "rc_history_view_create";
inline constexpr const char* kHistoryModuleFileName = "libripplecast_history.so";

}  // namespace ripplecast
