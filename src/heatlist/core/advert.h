#pragma once
// The distributor's advertisement picture: whether to fetch it, which picture format the
// response's content type names, and the fetch itself (download file "adimg1" in the program
// folder, renamed to "adimg1.<ext>", loaded by the caller, then deleted).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "net/http_client.h"

namespace heatlist {

inline constexpr const char* kAdDownloadName = "adimg1";

// Whether the profile's picture address is one to fetch: it contains "http" (case-sensitive).
bool should_fetch(const common::Text& ad_img_url);

enum class AdKind {
  NotPicture,     // no "content-type: image/" in the headers
  UnknownFormat,  // an image type whose extension is not one the picture loader knows
  Picture,        // extension is one of gif, jpg, jpeg, png, bmp
};
struct AdContentType {
  AdKind kind = AdKind::NotPicture;
  std::string extension;  // lower case; set only for Picture
  bool operator==(const AdContentType&) const = default;
};

// The picture extension the response's header lines (status line first, without line ends)
// name: in the lower-cased header text, the first line holding both "content-type:" and
// "image", the text after its first "image/" up to a "#", stripped of bytes 0..32.
AdContentType ad_content_type(const std::vector<std::string>& header_lines);

enum class AdOutcome {
  NotConfigured,   // the address holds no "http": nothing requested
  DownloadFailed,  // no connection, time-out, error status, file not writable
  NotPicture,      // the response is not an image
  UnknownFormat,   // an image type the loader does not know
  RenameFailed,    // "adimg1" could not get its extension
  LoadFailed,      // the loader refused the file
  Shown,           // the loader took the picture
};

// Loads the picture from the file in the given format ("PNG", ...); true when it took it.
using PictureLoader = std::function<bool(const std::filesystem::path& file, const char* format)>;

// Fetches the picture into `folder`/adimg1 with the advertisement client and hands it to
// `load` under its extension. However it ends, no download file remains in the folder.
AdOutcome fetch_ad_picture(net::HttpClient& client, const common::Text& ad_img_url,
                           const std::filesystem::path& folder, const PictureLoader& load);

}  // namespace heatlist
