// The files of the page that `boardtune serve` hands out: built into the
// binary at build time (embed_assets.cmake) from web/ and the plotting
// library, so the server reads nothing from disk and serves nothing else.
#ifndef HOST_BOARDTUNE_SERVE_ASSETS_H
#define HOST_BOARDTUNE_SERVE_ASSETS_H

#include <stddef.h>

#include <string>

namespace boardtune {
namespace serve {

struct Asset {
  const char* path;         // as requested: "/", "/app.js", "/uPlot.min.css"
  const char* contentType;  // with its charset
  const unsigned char* data;
  size_t size;
};

extern const Asset BuiltInAssets[];
extern const size_t BuiltInAssetCount;

// The asset served at `path`, or null.
const Asset* FindAsset(const std::string& path);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_ASSETS_H
