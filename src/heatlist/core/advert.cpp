/*
 * Downloads one picture, decides from the response headers which format it has, and passes it to a
 * loader callback. The file is fetched under a fixed name and renamed to add the extension; the
 * headers must be read after the request that produced them. Up to the rename the failure branches
 * delete the file themselves, afterwards a scope guard does.
 */
#include "heatlist/core/advert.h"

#include <system_error>

#include "common/ascii.h"
#include "common/picture_format.h"

namespace heatlist {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a missing or locked file from throwing, which matters in the
// destructor below.
void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Deletes the picture file however loading ends.
struct RemoveOnExit {
  fs::path file;
  ~RemoveOnExit() { remove_quietly(file); }
};

}  // namespace

bool should_fetch(const common::Text& ad_img_url) {
  return ad_img_url.find("http") != common::Text::npos;
}

AdContentType ad_content_type(const std::vector<std::string>& header_lines) {
  std::vector<std::string> lines;
  std::string all;
  for (const std::string& l : header_lines) {
    lines.push_back(common::ascii_lower(l));
    all += lines.back() + "\r\n";
  }
  if (all.find("content-type: image/") == std::string::npos) return {};
  for (const std::string& line : lines) {
    if (line.find("content-type:") == std::string::npos || line.find("image") == std::string::npos)
      continue;
    // The added # gives the cut an end to find: image/png# yields png.
    const std::string ext =
        common::trim_blanks(common::extract_after(line + "#", "image/", "#", "", ""));
    // Only names the loader knows: the extension becomes part of a file name.
    if (common::picture_format(ext)) return {AdKind::Picture, ext};
    // The first matching line decides; later ones are not tried.
    return {AdKind::UnknownFormat, {}};
  }
  return {AdKind::UnknownFormat, {}};
}

AdOutcome fetch_ad_picture(net::HttpClient& client, const common::Text& ad_img_url,
                           const fs::path& folder, const PictureLoader& load) {
  if (!should_fetch(ad_img_url)) return AdOutcome::NotConfigured;
  const fs::path download = folder / kAdDownloadName;
  try {
    client.get_to_file(ad_img_url, download);
  } catch (const net::HttpError&) {
    remove_quietly(download);
    return AdOutcome::DownloadFailed;
  }
  const AdContentType type = ad_content_type(client.response_headers());
  if (type.kind != AdKind::Picture) {
    remove_quietly(download);
    return type.kind == AdKind::NotPicture ? AdOutcome::NotPicture : AdOutcome::UnknownFormat;
  }
  const fs::path named = folder / (std::string(kAdDownloadName) + "." + type.extension);
  std::error_code ec;
  fs::rename(download, named, ec);
  if (ec) {
    remove_quietly(download);
    return AdOutcome::RenameFailed;
  }
  // Built only once the new name exists; it runs after load has returned or thrown.
  const RemoveOnExit remove{named};
  // An empty load counts as a refusal.
  const bool shown = load && load(named, common::picture_format(type.extension));
  return shown ? AdOutcome::Shown : AdOutcome::LoadFailed;
}

}  // namespace heatlist
