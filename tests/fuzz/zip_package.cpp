// A whole update package unpacked into a scratch directory: a package whatever its bytes
// never writes outside the target directory.
#include <filesystem>
#include <fstream>

#include "core/account/update_package.h"
#include "fuzz_support.h"

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

struct Scratch {
  fuzz::ScratchDir dir;
  fs::path base = dir.path();
  fs::path zip = base / "dadaz.zip";
  fs::path target = base / "program";
};

std::size_t entriesIn(const fs::path& dir) {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  {
    std::ofstream out(scratch.zip, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::remove_all(scratch.target);
  fs::create_directory(scratch.target);
  const UnpackResult result = unpackPackage(scratch.zip, scratch.target);
  // Only the package and the target directory are beside each other; nothing else appeared.
  FUZZ_CHECK(entriesIn(scratch.base) == 2);
  if (result.status == UnpackStatus::Ok) {
    for (const auto& file : result.files) FUZZ_CHECK(packageEntryNameSafe(file));
  }
  return 0;
}
