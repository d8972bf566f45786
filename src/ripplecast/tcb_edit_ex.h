#pragma once
// Single-line edit whose Enter and arrow keys move the focus through the parent's tab order
// (wrapping at both ends), as the account and search fields of the windows expect.
#include <QLineEdit>

namespace ripplecast {

class TCBEditEx : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(bool UseUp READ UseUp WRITE setUseUp)
  Q_PROPERTY(bool UseDown READ UseDown WRITE setUseDown)
  Q_PROPERTY(bool UseEnter READ UseEnter WRITE setUseEnter)
  Q_PROPERTY(bool NumOnly READ NumOnly WRITE setNumOnly)

 public:
  explicit TCBEditEx(QWidget* parent = nullptr);

  bool UseUp() const { return use_up_; }
  bool UseDown() const { return use_down_; }
  bool UseEnter() const { return use_enter_; }
  bool NumOnly() const { return num_only_; }
  void setUseUp(bool on) { use_up_ = on; }
  void setUseDown(bool on) { use_down_ = on; }
  void setUseEnter(bool on) { use_enter_ = on; }
  void setNumOnly(bool on) { num_only_ = on; }

  // Password field that shows "*" for every character, whatever the style's own mask is.
  void set_star_mask();
  // Account fields take plain Latin text; the input method stays off for them.
  void set_input_method(bool on);

  // Moves the focus to the next (or previous) focusable tab stop among the parent's
  // controls; returns the control that received it, or nullptr.
  QWidget* relay_focus(bool forward);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool use_up_ = true;
  bool use_down_ = true;
  bool use_enter_ = true;
  bool num_only_ = false;
};

}  // namespace ripplecast
