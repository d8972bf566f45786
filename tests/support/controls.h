#pragma once
// Reaching a window's controls from a test: by object name, which is the component name the
// window's form gives each control.
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// The control `name` of `window`; a test that names a control the form does not have stops
// here, saying which.
template <typename T>
T* control(const QObject* window, const char* name) {
  T* found = window->findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("%s has no control %s of that type", qPrintable(window->objectName()), name);
  return found;
}

// The same, for controls made only when first needed: nullptr before that.
template <typename T>
T* made_control(const QObject* window, const char* name) {
  return window->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace testsupport
