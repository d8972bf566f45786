#pragma once
// The tweet panels: the scroll area `sbTweet` with one hundred slots, each showing one status
// (picture, display name, screen name, time stamp, text with links, retweet button). The
// panels only show and signal; opening pages and retweeting are the window's.
#include <QImage>
#include <QScrollArea>
#include <QString>
#include <array>
#include <filesystem>
#include <optional>

#include "ripplecast/t_rich_edit_url.h"
#include "ripplecast/twitter/statuses.h"

class QFrame;
class QLabel;
class QPushButton;

namespace ripplecast {

class TweetPanels : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kSlots = 100;
  static constexpr int kBand = 200;     // pixels of content per slot
  static constexpr int kWheelStep = 8;  // pixels per wheel event
  static constexpr int kDesignWidth = 586;
  static constexpr int kDesignHeight = 310;

  // The controls of slot n, named with n appended ("Img0", "reTXT7") and tagged with n. They
  // sit in a box of their own that covers the content from its top and is masked to the
  // slot's band, so their geometry is that of the content while a slot shows and hides as one
  // widget.
  struct Slot {
    QWidget* box = nullptr;
    QLabel* Img = nullptr;
    QFrame* hr = nullptr;
    QLabel* lblNm = nullptr;
    QLabel* lblID = nullptr;
    QLabel* lblTS = nullptr;
    TRichEditURL* reTXT = nullptr;
    QPushButton* bRT = nullptr;
  };

  // Placed at 0,41 with 586 x 310 in its parent; all slots built and cleared.
  explicit TweetPanels(QWidget* parent = nullptr);

  const Slot& slot(int n) const { return slots_.at(static_cast<size_t>(n)); }
  // Empties and hides every slot and scrolls to the top.
  void SBClear();
  // Shows slot n with a status. A null picture leaves the picture empty.
  void fill_slot(int n, const Status& status, const QImage& picture);
  // Slot n, filled with a folded text (a content warning), shows `full` once its text is clicked.
  void set_fold(int n, const QString& full);
  bool is_folded(int n) const;
  // Screen name and tweet text of slot n, as shown.
  QString screen_name(int n) const;
  QString tweet_text(int n) const;
  // Slots shown since the last SBClear.
  int shown_count() const;

 Q_SIGNALS:
  // The picture of slot n was clicked.
  void ImgClick(int n);
  // A link in a tweet text was clicked; the link text.
  void URLClick(const QString& link_text);
  // The retweet button of slot n was clicked.
  void RTClick(int n);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_slot(int n);
  void place_slot(int n);
  void update_content();
  void scroll_by_wheel(QWheelEvent* event);

  QWidget* content_ = nullptr;
  std::array<Slot, kSlots> slots_{};
  std::array<std::optional<QString>, kSlots> unfolded_{};  // the text behind a fold
};

// The picture of a status from its downloaded file: decoded by extension, the default picture
// when it does not decode; the file is deleted afterwards. No file: a null image.
QImage take_profile_picture(const std::optional<std::filesystem::path>& file,
                            const QImage& default_picture);

}  // namespace ripplecast
