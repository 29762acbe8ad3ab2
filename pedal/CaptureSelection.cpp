// PedalRepository::FindModel: which capture of a pedal the knobs select. Capture names
// carry the knob settings they were made at ("Gain_3_Tone_Max.nam"); every capture is
// scored by how far its settings lie from the wanted ones and the lowest score wins.
//
// Pedal folders come from other people by import, so nothing a config.json says, and no link
// in the pedal folder, may lead outside the pedal's "NAM" folder, and no knob value or file name
// may cause undefined arithmetic: positions, numbers and costs are 64-bit and saturate.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/FileStatus.h"
#include "pedal/PedalRepository.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;
using pedaltext::IsDigit;
using pedaltext::IsLetter;
using pedaltext::Lower;

namespace {

constexpr int64_t kMissCost = 10000;
// Scores are compared with the largest 32-bit value: a capture whose costs add up to more
// never becomes the best, as if its score had saturated there.
constexpr int64_t kStartingBestScore = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// The integer nearest to x, halves away from zero; NaN gives 0, the rest saturates to 32 bits.
int64_t Nearest(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0f) return kInt32Max;
  if (x <= -2147483648.0f) return kInt32Min;
  return static_cast<int64_t>(std::round(x));
}

float KnobValue(const std::array<float, 8>& knobValues, int32_t slot) {
  if (slot < 0 || slot >= static_cast<int32_t>(knobValues.size())) return 0.0f;
  const float v = knobValues[static_cast<size_t>(slot)];
  return std::isnan(v) ? 0.0f : v;
}

// The position in a list of `count` entries (count >= 1) that a knob value points at.
size_t ListPosition(float v, size_t count) {
  const int64_t position = Nearest(static_cast<float>(count - 1) * v);
  return static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(count - 1)));
}

// A knob's values in scan order: "Min", the integers (ascending, or clockwise from 7 with
// clockScan), the words by their lower-case form, "Max".
std::vector<std::string> OrderedValues(const std::vector<std::string>& namValues, bool clockScan) {
  bool hasMin = false;
  bool hasMax = false;
  std::vector<int64_t> integers;
  std::vector<std::string> words;
  for (const std::string& entry : namValues) {
    const std::string lower = Lower(entry);
    if (lower == "min")
      hasMin = true;
    else if (lower == "max")
      hasMax = true;
    else if (const std::optional<int32_t> number = pedaltext::WholeInt32(entry))
      integers.push_back(*number);
    else
      words.push_back(entry);
  }
  // On a clock face 7 o'clock comes first and 6 o'clock last.
  const auto clockKey = [clockScan](int64_t v) { return (clockScan && v < 7) ? v + 12 : v; };
  std::sort(integers.begin(), integers.end(), [&](int64_t a, int64_t b) {
    return clockKey(a) != clockKey(b) ? clockKey(a) < clockKey(b) : a < b;
  });
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    const std::string la = Lower(a);
    const std::string lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });

  std::vector<std::string> ordered;
  if (hasMin) ordered.push_back("Min");
  for (const int64_t v : integers) ordered.push_back(std::to_string(v));
  ordered.insert(ordered.end(), words.begin(), words.end());
  if (hasMax) ordered.push_back("Max");
  return ordered;
}

struct Constraint {
  enum class Kind { ToggleKey, ListedToggle, Listed, Numeric };
  Kind kind = Kind::Numeric;
  std::string lowerKey;                  // empty for ToggleKey
  int64_t wanted = 0;                    // list position, number or switch position
  std::vector<std::string> lowerValues;  // listed kinds only, in list order
  std::string lowerToggleKeys[2];        // ToggleKey only
};

// Where the value after the key starts in the stem, or nothing when no occurrence of the key
// is accepted: not right after a letter, at most one "_" or "-" skipped, and followed by
// what the constraint's kind reads.
std::optional<size_t> LocateKey(const std::string& lowerStem, const Constraint& c) {
  const size_t n = lowerStem.size();
  for (size_t pos = lowerStem.find(c.lowerKey); pos != std::string::npos;
       pos = lowerStem.find(c.lowerKey, pos + 1)) {
    size_t p = pos + c.lowerKey.size();
    if (p < n && (lowerStem[p] == '_' || lowerStem[p] == '-')) ++p;
    if ((pos != 0 && IsLetter(lowerStem[pos - 1])) || p >= n) continue;
    const bool isDigit = IsDigit(lowerStem[p]);
    const bool isMinMax =
        lowerStem.compare(p, 3, "min") == 0 || lowerStem.compare(p, 3, "max") == 0;
    if (c.kind == Constraint::Kind::ListedToggle ||
        (c.kind == Constraint::Kind::Listed && (isDigit || isMinMax)) ||
        (c.kind == Constraint::Kind::Numeric && isDigit))
      return p;
  }
  return std::nullopt;
}

int64_t Distance(int64_t a, int64_t b) {
  return a > b ? a - b : b - a;
}

int64_t Cost(const Constraint& c, const std::string& lowerStem) {
  if (c.kind == Constraint::Kind::ToggleKey) {
    for (int64_t i = 0; i < 2; ++i) {
      const std::string& word = c.lowerToggleKeys[i];
      if (!word.empty() && lowerStem.find(word) != std::string::npos) return Distance(c.wanted, i);
    }
    return kMissCost;
  }

  const std::optional<size_t> at = LocateKey(lowerStem, c);
  if (c.kind == Constraint::Kind::Numeric) {
    if (!at) return kMissCost;
    int64_t number = 0;
    for (size_t i = *at; i < lowerStem.size() && IsDigit(lowerStem[i]); ++i)
      number = std::min(number * 10 + (lowerStem[i] - '0'), kInt32Max);
    return Distance(number, c.wanted);
  }

  // Listed kinds: the token is the run of letters and digits at the value's start; an
  // unaccepted key gives the empty token, which matches only an empty entry.
  std::string token;
  if (at)
    for (size_t i = *at; i < lowerStem.size() && (IsLetter(lowerStem[i]) || IsDigit(lowerStem[i]));
         ++i)
      token += lowerStem[i];
  const auto match = std::find(c.lowerValues.begin(), c.lowerValues.end(), token);
  if (match == c.lowerValues.end()) return kMissCost;
  return Distance(c.wanted, match - c.lowerValues.begin());
}

std::vector<std::string> Lowered(const std::vector<std::string>& texts) {
  std::vector<std::string> lowered;
  for (const std::string& text : texts) lowered.push_back(Lower(text));
  return lowered;
}

// The constraint a knob puts on capture names, or nothing for knobs that do not take part.
std::optional<Constraint> ConstraintOf(const PedalKnob& knob, bool clockScan,
                                       const std::array<float, 8>& knobValues) {
  if (knob.isVirtual || knob.isFileSelector || knob.namKey.empty()) return std::nullopt;
  const float v = KnobValue(knobValues, knob.dawParameter);
  Constraint c;
  if (knob.isToggle && !knob.toggleKey0.empty() && !knob.toggleKey1.empty()) {
    c.kind = Constraint::Kind::ToggleKey;
    c.wanted = Nearest(v);
    c.lowerToggleKeys[0] = Lower(knob.toggleKey0);
    c.lowerToggleKeys[1] = Lower(knob.toggleKey1);
    return c;
  }
  c.lowerKey = Lower(knob.namKey);
  if (knob.namValues.empty()) {
    c.kind = Constraint::Kind::Numeric;
    c.wanted = Nearest(knob.min + (knob.max - knob.min) * v);
    return c;
  }
  c.kind = knob.isToggle ? Constraint::Kind::ListedToggle : Constraint::Kind::Listed;
  c.lowerValues =
      Lowered(knob.isToggle ? knob.namValues : OrderedValues(knob.namValues, clockScan));
  c.wanted = static_cast<int64_t>(ListPosition(v, c.lowerValues.size()));
  return c;
}

// The capture folder joined with a relative text from config.json, lexically normal, or
// nothing when the text is absolute, holds a zero byte or leads outside the folder.
std::optional<fs::path> InsideCaptureFolder(const fs::path& captureFolder,
                                            const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  const fs::path relative(text);
  if (relative.has_root_path()) return std::nullopt;
  fs::path joined = (captureFolder / relative).lexically_normal();
  const fs::path below = joined.lexically_relative(captureFolder);
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  return joined;
}

// The path with every link followed, or nothing when it cannot be resolved.
std::optional<fs::path> Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// The lexical check above does not see links: NAM/sub -> ../../outside passes it, and the
// loader then reads through the link. So what was chosen is resolved and must still lie in
// the resolved capture folder (which may itself be a link).
bool ResolvesInside(const fs::path& path, const std::optional<fs::path>& resolvedCaptureFolder) {
  if (!resolvedCaptureFolder) return false;
  const std::optional<fs::path> resolved = Resolved(path);
  if (!resolved) return false;
  const fs::path below = resolved->lexically_relative(*resolvedCaptureFolder);
  return !below.empty() && *below.begin() != "..";
}

// The ".nam" files (links followed, and only those that resolve inside the capture folder)
// directly inside the folder, by file name in byte order. A folder that cannot be read, or any
// status error, lists nothing.
std::vector<fs::path> ListFolder(const fs::path& folder,
                                 const std::optional<fs::path>& resolvedCaptureFolder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  std::vector<fs::path> captures;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    const fs::path& entry = it->path();
    if (!pedaltext::HasNamExtension(entry)) continue;
    const FileStatus status = StatFollowingLinks(entry);
    if (status.kind == FileStatus::Kind::Unreadable) return {};
    if (status.kind == FileStatus::Kind::Regular && ResolvesInside(entry, resolvedCaptureFolder))
      captures.push_back(entry);
  }
  if (ec) return {};
  std::sort(captures.begin(), captures.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return captures;
}

}  // namespace

fs::path CaptureFolder(const PedalDefinition& pedal) {
  return (pedal.folder / "NAM").lexically_normal();
}

fs::path PedalRepository::FindModel(int32_t pedalIndex,
                                    const std::array<float, 8>& knobValues) const {
  if (pedalIndex < 0 || static_cast<size_t>(pedalIndex) >= pedals_.size()) return {};
  const PedalDefinition& pedal = pedals_[static_cast<size_t>(pedalIndex)];
  const fs::path captureFolder = CaptureFolder(pedal);
  const std::optional<fs::path> resolvedCaptureFolder = Resolved(captureFolder);

  // The folder toggle: the first switch without a key chooses one of two subfolders.
  fs::path searchFolder = captureFolder;
  for (const PedalKnob& knob : pedal.knobs) {
    if (!knob.isToggle || !knob.namKey.empty()) continue;
    const float v = KnobValue(knobValues, knob.dawParameter);
    const bool isUp = Nearest(knob.min + (knob.max - knob.min) * v) != 0;
    const std::string& chosen = isUp ? knob.toggleFolder1 : knob.toggleFolder0;
    if (!chosen.empty()) {
      const std::optional<fs::path> inside = InsideCaptureFolder(captureFolder, chosen);
      if (!inside || !ResolvesInside(*inside, resolvedCaptureFolder)) return {};
      searchFolder = *inside;
    }
    break;
  }

  const std::vector<fs::path> captures = ListFolder(searchFolder, resolvedCaptureFolder);
  if (captures.empty()) return {};
  if (pedal.knobs.empty()) return captures.front();

  // File selectors name their capture outright, relative to the capture folder.
  for (const PedalKnob& knob : pedal.knobs) {
    if (knob.isVirtual || !knob.isFileSelector || knob.namValues.empty()) continue;
    const float v = KnobValue(knobValues, knob.dawParameter);
    const std::string& entry = knob.namValues[ListPosition(v, knob.namValues.size())];
    const std::optional<fs::path> file = InsideCaptureFolder(captureFolder, entry);
    if (!file || !pedaltext::HasNamExtension(*file)) continue;
    const FileStatus status = StatFollowingLinks(*file);
    if (status.kind == FileStatus::Kind::Unreadable) return {};
    if (status.kind == FileStatus::Kind::Regular && ResolvesInside(*file, resolvedCaptureFolder))
      return *file;
  }

  std::vector<Constraint> constraints;
  for (const PedalKnob& knob : pedal.knobs)
    if (std::optional<Constraint> c = ConstraintOf(knob, pedal.clockScan, knobValues))
      constraints.push_back(std::move(*c));
  if (constraints.empty()) return captures.front();

  // Strictly lower scores win, so among equal scores the first in sorted order stays.
  int64_t bestScore = kStartingBestScore;
  const fs::path* best = &captures.front();
  for (const fs::path& capture : captures) {
    const std::string lowerStem = Lower(capture.stem().native());
    int64_t score = 0;
    for (const Constraint& c : constraints) score += Cost(c, lowerStem);
    if (score < bestScore) {
      bestScore = score;
      best = &capture;
    }
  }
  return *best;
}

std::string PedalRepository::NoModelReason(int32_t pedalIndex) const {
  if (pedalIndex < 0 || static_cast<size_t>(pedalIndex) >= pedals_.size()) return {};
  const fs::path captureFolder = CaptureFolder(pedals_[static_cast<size_t>(pedalIndex)]);
  if (StatFollowingLinks(captureFolder).kind != FileStatus::Kind::Directory)
    return "the pedal has no NAM folder.";
  // A capture's name on a pipe, a device, a folder or a dangling link: the listing passes it
  // over, and the user sees a name that plays nothing. A few thousand entries at most.
  constexpr size_t kMaxLooked = 4096;
  std::error_code ec;
  fs::recursive_directory_iterator it(captureFolder, ec);
  size_t looked = 0;
  for (const fs::recursive_directory_iterator end; !ec && it != end && looked < kMaxLooked;
       it.increment(ec), ++looked) {
    if (!pedaltext::HasNamExtension(it->path())) continue;
    if (StatFollowingLinks(it->path()).kind != FileStatus::Kind::Regular)
      return "NAM/" + it->path().lexically_relative(captureFolder).generic_string() +
             " is not a file that can be read (it is a pipe, a device, a folder or a broken "
             "link).";
  }
  return "the pedal's NAM folder holds no capture (a .nam file) for this setting of its "
         "controls.";
}
