#pragma once
// The in-memory records of one pedal, filled only by ParsePedal (PedalReader.h).
// Plain values: no locking; the list that holds them is guarded by its owner.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PedalKnob {
  int32_t dawParameter = 0;  // parameter slot 0..7 (config.json counts from 1)
  std::string label;
  float min = 0.0f;
  float max = 1.0f;
  float def = 0.5f;
  std::string namKey;  // word that marks this knob's value in capture names
  std::string knobImg;
  bool isVirtual = false;  // drives a tone stage instead of choosing a capture
  std::string virtualType = "volume";
  std::string responseCurve = "linear";
  bool isToggle = false;
  bool isFileSelector = false;
  std::string toggleFolder0;
  std::string toggleFolder1;
  std::string toggleKey0;
  std::string toggleKey1;
  std::string toggleImgOff;
  std::string toggleImgOn;
  int32_t ledX = 0;
  int32_t ledY = 0;
  int32_t ledSz = 0;
  std::string ledImgOff;
  std::string ledImgOn;
  int32_t x = 200;
  int32_t y = 200;
  int32_t sz = 70;  // at least 1
  std::vector<std::string> namValues;
};

struct PedalDefinition {
  struct Tone3000Origin {
    bool present = false;  // true exactly when id is not empty
    std::string id;
    std::string title;
    std::string creator;
    std::string creatorAvatarUrl;
    std::string creatorUrl;
    std::string imageUrl;
    std::string gear;
    std::string format;
    std::string license;
    std::string url;
  };

  struct Text {
    std::string text;
    int32_t x = 100;
    int32_t y = 100;
    int32_t fontSize = 14;          // at least 1
    uint32_t colour = 0xFF000000u;  // 0xAARRGGBB
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool visible = true;
    std::string fontName;  // empty: the page's default font
  };

  std::string id;
  std::string name;
  std::string manufacturer;
  std::string category;
  std::filesystem::path folder;    // exactly as handed to the reader
  bool coordOriginCenter = false;  // positions measured from the image centre
  float knobAngle = 0.0f;
  bool clockScan = false;  // numeric capture values run in clock order
  Tone3000Origin tone3000;
  std::vector<PedalKnob> knobs;  // at most 5
  std::vector<Text> texts;       // at most 8
};
