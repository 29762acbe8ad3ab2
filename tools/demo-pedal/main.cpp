// stompforge-demo-pedal FOLDER
// Writes the demo pedal's captures into FOLDER (made if missing) and prints the page's
// request that makes a pedal of them, "Demo Drive" with one Drive knob, by quick setup: one
// line for stompforge-request. Exit status: 0 done, 1 a file could not be written, 2 bad
// arguments.

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "pedal/StompforgeFileUtils.h"
#include "tools/demo-pedal/DemoCaptures.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: stompforge-demo-pedal FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  for (const demo::DemoCapture& capture : demo::DemoCaptures()) {
    if (!StompforgeFileUtils::WriteJsonFile(folder / capture.fileName,
                                            demo::CaptureFile(capture))) {
      std::fprintf(stderr, "stompforge-demo-pedal: could not write %s\n",
                   (folder / capture.fileName).c_str());
      return 1;
    }
  }
  const nlohmann::json setup = {
      {"name", "Demo Drive"},
      {"manufacturer", "Stompforge"},
      {"category", "Drive"},
      {"namFolder", folder.string()},
      {"mappingRows", {{{"key", "Drive"}, {"name", "Drive"}, {"controlType", "knob"}}}}};
  const nlohmann::json request = {
      {"name", "quickSetupPedal"}, {"resultId", 1}, {"params", {setup}}};
  std::printf("%s\n", request.dump().c_str());
  return 0;
}
