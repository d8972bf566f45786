// The floor of a start: a bare Qt Widgets window of the programs' size, in their style, showing
// one line of Japanese text in their font, and linking nothing but Qt Widgets. Prints what
// startup_probe.h reports.
//   startup_probe_bare
// Built with RH_PROBE_HTTPS (startup_probe_bare_https), it also links libcurl and, right after
// its first paint, makes one https request to $RH_BENCH_HTTPS_URL (CA file $RH_BENCH_CA_FILE)
// with an easy handle that it keeps: the floor of any program that speaks HTTPS.
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <cstdlib>
#include <string>

#ifdef RH_PROBE_HTTPS
#include <curl/curl.h>
#endif

#include "startup_probe.h"

namespace {

#ifdef RH_PROBE_HTTPS
size_t keep_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void https_request() {
  static std::string body;
  CURL* curl = curl_easy_init();  // kept until the process ends
  const char* url = std::getenv("RH_BENCH_HTTPS_URL");
  const char* ca = std::getenv("RH_BENCH_CA_FILE");
  if (!curl || !url) return;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  if (ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "bare https request failed\n");
}
#else
void https_request() {}
#endif

}  // namespace

int main(int argc, char** argv) {
  return probe::bare_window(
      argc, argv,
      [](QVBoxLayout& layout) {
        // The programs' UI font: the forms' family, with the same Japanese fallbacks, 12 pixels.
        QFont font;
        font.setFamilies({QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP"),
                          QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                          QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic"),
                          QStringLiteral("Droid Sans Fallback"),
                          QStringLiteral("Noto Sans CJK SC")});
        font.setPixelSize(12);
        QWidget* window = layout.parentWidget();
        window->setFont(font);
        for (QLabel* label : window->findChildren<QLabel*>()) label->setFont(font);
      },
      {}, https_request);
}
