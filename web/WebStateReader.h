#pragma once
// Reads the values of one state build leniently and reports what it set aside once.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace webbridge {

using nlohmann::json;
namespace fs = std::filesystem;

// One build's reading of settings.json. A key of the wrong type or a file that fails to
// read counts as absent, so a single bad value never blanks the whole page; what was set
// aside is reported once per build.
class StateReader {
 public:
  explicit StateReader(json settings) : settings_(std::move(settings)) {
    if (!settings_.is_object()) settings_ = json::object();
  }
  // Notes a file or value set aside.
  void Note(const std::string& what) {
    if (parent_) return parent_->Note(context_ + what);
    if (!problems_.empty()) problems_ += "; ";
    problems_ += what;
  }
  ~StateReader() {
    if (parent_ || problems_.empty()) return;
    std::fprintf(stderr, "Stompforge web state: taken as absent: %s\n", problems_.c_str());
  }
  StateReader(const StateReader&) = delete;
  StateReader& operator=(const StateReader&) = delete;

  // A reader of another object (a pedal's quick-setup record) that reports through this one.
  StateReader(json values, StateReader& parent, std::string context)
      : settings_(std::move(values)), parent_(&parent), context_(std::move(context)) {
    if (!settings_.is_object()) settings_ = json::object();
  }

  bool Bool(const char* key, bool fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    Note(std::string("\"") + key + "\" is not a boolean");
    return fallback;
  }
  std::string String(const char* key, const std::string& fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    if (value->is_string()) return value->get<std::string>();
    Note(std::string("\"") + key + "\" is not a string");
    return fallback;
  }
  json Any(const char* key, json fallback) {
    const json* value = Find(key);
    return value ? *value : fallback;
  }
  // An object value; another type counts as absent (an empty object).
  json Object(const char* key) {
    const json* value = Find(key);
    if (!value) return json::object();
    if (value->is_object()) return *value;
    Note(std::string("\"") + key + "\" is not an object");
    return json::object();
  }
  // A number (a boolean counts as 0 or 1).
  double Number(const char* key, double fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    Note(std::string("\"") + key + "\" is not a number");
    return fallback;
  }

  // A file operation that may throw for reasons other than absence.
  template <typename Result, typename Operation>
  Result File(const fs::path& path, Operation operation) {
    try {
      return operation(path);
    } catch (const std::exception& e) {
      Note(e.what());
      return Result{};
    }
  }

 private:
  const json* Find(const char* key) const {
    const auto it = settings_.find(key);
    return it == settings_.end() ? nullptr : &*it;
  }

  json settings_;
  StateReader* parent_ = nullptr;
  std::string context_;  // prefixed to what a child reader reports
  std::string problems_;
};

}  // namespace webbridge
