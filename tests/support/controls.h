#pragma once
// Reaching a window's controls from a test: by object name, which is the component name the
// window's form gives each control.
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace testsupport {

// The control `name` of `window`; a test that names a control the form does not have stops
// here, saying which.
template <typename T>
T* control(const QObject* window, const char* name) {
  T* found = window->findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("%s has no control %s of that type", qPrintable(window->objectName()), name);
  return found;
}

// The window behind a pointer, a smart pointer or a reference.
inline const QObject* window_of(const QObject* w) {
  return w;
}
inline const QObject* window_of(const QObject& w) {
  return &w;
}
template <typename W>
const QObject* window_of(const std::unique_ptr<W>& w) {
  return w.get();
}

// The same, for controls made only when first needed: nullptr before that.
template <typename T>
T* made_control(const QObject* window, const char* name) {
  return window->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace testsupport
