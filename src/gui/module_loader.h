#pragma once
// Code that a program loads from a module of its own at its first use, so that what the module
// links (Qt WebEngine, Qt Charts) is neither mapped nor paid for at start. The module stays
// loaded for the process's lifetime.
#include <QFunctionPointer>
#include <QString>

namespace gui {

struct ModuleSearch {
  QString file_name;      // the module's file, looked for beside the executable first
  const char* env_var;    // a path named there is the only one tried
  QString installed_dir;  // the install rules' folder, relative to the executable's; or empty
  QString built_file;     // the build tree's module, loaded only by programs of the build tree
};

// Loads the module and resolves `entry`. Null when it is not found, cannot be loaded or lacks
// the entry, with a warning that starts with `what` ("Browser engine module") and says which.
QFunctionPointer load_module_entry(const ModuleSearch& search, const char* entry, const char* what);

}  // namespace gui
