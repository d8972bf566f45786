/*
 * Turns a caught exception into the text of an error box, choosing the sentence by the failure's
 * kind and keeping the exception's own message behind it in brackets.
 */
#include "net/failure_text.h"

#include <new>

namespace net {

namespace {

std::string sentence(const HttpError& error) {
  switch (error.kind) {
    case HttpFailure::TimedOut:
      return "サーバーから時間内に応答がありませんでした";
    case HttpFailure::Refused:
      return "サーバーに接続できませんでした";
    case HttpFailure::Certificate:
      return "サーバーの証明書を確認できないため接続を中止しました";
    case HttpFailure::Status:
      return "サーバーがエラー " + std::to_string(error.status) + " を返しました";
    case HttpFailure::TooLarge:
      return "サーバーからの応答が大きすぎるため受信を中止しました";
    case HttpFailure::Protocol:
      return "サーバーとの通信が正しく終わりませんでした";
    // Other has no sentence of its own and takes the general one below.
    case HttpFailure::Other:
      break;
  }
  return "通信を完了できませんでした";
}

}  // namespace

std::string failure_text(const HttpError& error) {
  return sentence(error) + ". (" + error.what() + ")";
}

std::string failure_text(const std::exception& error) {
  // Goes by the dynamic type, so an HttpError caught as std::exception still gets its sentence.
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) return failure_text(*http);
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "メモリが足りません";
  return error.what();
}

}  // namespace net
