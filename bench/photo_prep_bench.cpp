// The photo copy the vision models get (200 x 200 Lanczos-3, JPEG q75, Base64) of a 4000 x 3000
// JPEG: ours in process beside ImageMagick's convert doing the same resize and encode on the same
// file, in the same run. Prints per-photo times, their ratio and our peak memory.
//   photo_prep_bench [--runs 10] [--convert /usr/bin/convert]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <vips/vips8>

#include "platform/base64.h"
#include "tools/ai_clients/photo_prep.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A photo-like 4000 x 3000 JPEG (noise over gradients, so the encoder has real work), made in a
// child process so its memory does not count as ours.
bool MakePhoto(const fs::path& file) {
  const pid_t child = fork();
  if (child == 0) {
    if (VIPS_INIT("bench") != 0) _exit(1);
    vips::VImage x = vips::VImage::xyz(4000, 3000);
    vips::VImage gradient = (x[0] * 255 / 4000).bandjoin(x[1] * 255 / 3000).bandjoin((x[0] + x[1]) * 255 / 7000);
    vips::VImage noise = vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 30));
    (gradient + noise).cast(VIPS_FORMAT_UCHAR).jpegsave(file.c_str(), vips::VImage::option()->set("Q", 90));
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(file);
}

long PeakKb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  std::string convert = "/usr/bin/convert";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--convert") convert = argv[i + 1];
  }
  const fs::path dir = fs::temp_directory_path() / ("quvix-photo-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path photo = dir / "big.jpg";
  if (!MakePhoto(photo)) {
    std::cerr << "could not make the test photo\n";
    return 1;
  }
  const long before_kb = PeakKb(RUSAGE_SELF);

  // Ours: one warm-up, then the timed runs.
  (void)quvix::tools::ai::resizeImageTo200x200(dir, "big.jpg");
  size_t ours_bytes = 0;
  const auto ours_start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    auto prepared = quvix::tools::ai::resizeImageTo200x200(dir, "big.jpg");
    if (!prepared) {
      std::cerr << "ours failed: " << prepared.error() << "\n";
      return 1;
    }
    ours_bytes = prepared->base64.size();
  }
  const double ours_ms = std::chrono::duration<double, std::milli>(Clock::now() - ours_start).count() / runs;
  const long ours_peak_kb = PeakKb(RUSAGE_SELF);

  // ImageMagick: the same resize (Lanczos, exact 200 x 200) and JPEG q75, its output to Base64.
  const std::string command =
      convert + " " + photo.string() + " -filter Lanczos -resize '200x200!' -quality 75 " + (dir / "out.jpg").string();
  if (std::system(command.c_str()) != 0) {
    std::cerr << "convert failed: " << command << "\n";
    return 1;
  }
  const auto theirs_start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    if (std::system(command.c_str()) != 0) return 1;
    std::ifstream in(dir / "out.jpg", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    (void)quvix::platform::Base64Encode(bytes.str());
  }
  const double theirs_ms = std::chrono::duration<double, std::milli>(Clock::now() - theirs_start).count() / runs;
  const long theirs_peak_kb = PeakKb(RUSAGE_CHILDREN);
  fs::remove_all(dir);

  std::printf("photo 4000x3000 JPEG -> 200x200 JPEG q75 + Base64 (%zu chars), %d runs each\n", ours_bytes, runs);
  std::printf("ours (libvips, in process): %8.1f ms/photo, peak RSS %ld MiB (%ld MiB before)\n", ours_ms,
              ours_peak_kb / 1024, before_kb / 1024);
  std::printf("ImageMagick convert:        %8.1f ms/photo, peak RSS %ld MiB\n", theirs_ms, theirs_peak_kb / 1024);
  std::printf("ratio: ours is %.1fx faster\n", theirs_ms / ours_ms);
  return 0;
}
