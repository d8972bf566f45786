// The floor of a start: a bare Qt Widgets window of the programs' size, in their style, showing
// one line of Japanese text in their font, and linking nothing but Qt Widgets. Prints what
// startup_probe.h reports.
//   startup_probe_bare
#include <QFont>
#include <QLabel>
#include <QStringList>

#include "startup_probe.h"

int main(int argc, char** argv) {
  return probe::bare_window(argc, argv, [](QVBoxLayout& layout) {
    // The programs' UI font: the forms' family, with the same Japanese fallbacks, 12 pixels.
    QFont font;
    font.setFamilies({QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic"),
                      QStringLiteral("Droid Sans Fallback"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    QWidget* window = layout.parentWidget();
    window->setFont(font);
    for (QLabel* label : window->findChildren<QLabel*>()) label->setFont(font);
  });
}
