// The page message reader of the web view editor delegate, and the key-code table it uses.

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/JsonText.h"
#include "framework/WebViewEditorDelegate.h"

namespace plugin {
namespace {

using json = nlohmann::json;

// A JSON number as an integer, fractions cut toward zero; none when the key is missing, the
// value is not a number, or it lies outside lo..hi.
std::optional<int> IntField(const json& msg, const char* key, int lo = INT_MIN, int hi = INT_MAX) {
  const auto it = msg.find(key);
  if (it == msg.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<json::number_unsigned_t>();
    if (v > static_cast<json::number_unsigned_t>(hi)) return std::nullopt;
    return static_cast<int>(v);
  }
  if (it->is_number_integer()) {
    const auto v = it->get<json::number_integer_t>();
    if (v < lo || v > hi) return std::nullopt;
    return static_cast<int>(v);
  }
  if (it->is_number_float()) {
    const double v = std::trunc(it->get<double>());
    if (!std::isfinite(v) || v < lo || v > hi) return std::nullopt;
    return static_cast<int>(v);
  }
  return std::nullopt;
}

std::optional<double> NumberField(const json& msg, const char* key) {
  const auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<bool> BoolField(const json& msg, const char* key) {
  const auto it = msg.find(key);
  if (it == msg.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

const std::string* StringField(const json& msg, const char* key) {
  const auto it = msg.find(key);
  if (it == msg.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The text after `"key"`, blanks and a colon in `text`; empty when the key is not there.
std::string_view AfterKey(std::string_view text, std::string_view quotedKey) {
  const size_t at = text.find(quotedKey);
  if (at == std::string_view::npos) return {};
  text.remove_prefix(at + quotedKey.size());
  const auto skipBlanks = [&text] {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t' ||
                             text.front() == '\r'))
      text.remove_prefix(1);
  };
  skipBlanks();
  if (text.empty() || text.front() != ':') return {};
  text.remove_prefix(1);
  skipBlanks();
  return text;
}

// What can be read of a message too long to parse, from its start alone: its tag and the first
// bytes of its data, as the page writes them ({"msg": "SAMFUI", "msgTag": N, ..., "data": "..."}).
struct TooLongMessage {
  bool isArbitrary = false;
  int msgTag = 0;
  std::string dataStart;
};

TooLongMessage ReadTooLongMessage(std::string_view text) {
  // Room for the members before the data.
  text = text.substr(0, WebViewEditorDelegate::kTooLongMessageStartBytes / 3 * 4 + 4096);
  TooLongMessage message;
  message.isArbitrary = AfterKey(text, "\"msg\"").starts_with("\"SAMFUI\"");
  const std::string_view tag = AfterKey(text, "\"msgTag\"");
  (void)std::from_chars(tag.data(), tag.data() + tag.size(), message.msgTag);
  std::string_view data = AfterKey(text, "\"data\"");
  if (!data.starts_with('"')) return message;
  data.remove_prefix(1);
  data = data.substr(0, std::min(data.find('"'), WebViewEditorDelegate::kTooLongMessageStartBytes / 3 * 4));
  data = data.substr(0, data.size() / 4 * 4);
  if (std::optional<std::vector<uint8_t>> bytes = basetext::Base64DecodeStrict(data))
    message.dataStart.assign(bytes->begin(), bytes->end());
  return message;
}

}  // namespace

int DOMKeyToVirtualKey(unsigned keyCode) {
  if (keyCode < 8 || keyCode > 123) return 0;
  const int code = static_cast<int>(keyCode);
  if (code >= 96 && code <= 105) return code - 96 + 48;  // keypad digits
  const bool isSelf = code == 8 || code == 9 || code == 13 || (code >= 16 && code <= 20) ||
                      code == 27 || (code >= 32 && code <= 40) || code == 45 || code == 46 ||
                      (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || code >= 112;
  return isSelf ? code : 0;
}

void WebViewEditorDelegate::OnMessageFromWebView(const char* text) {
  if (!text) return;
  const std::string_view whole(text);
  if (whole.size() > mMaxPageMessageBytes) {
    std::fprintf(stderr, "Stompforge: page message refused unread: %zu bytes, more than %zu\n",
                 whole.size(), mMaxPageMessageBytes);
    const TooLongMessage message = ReadTooLongMessage(whole);
    if (message.isArbitrary) OnPageMessageTooLong(message.msgTag, message.dataStart);
    return;
  }
  const basetext::JsonText read = basetext::ReadJsonText(whole);
  if (read.refusal == basetext::JsonRefusal::kTooDeep)
    std::fprintf(stderr, "Stompforge: page message ignored: it nests deeper than %zu levels\n",
                 basetext::kMaxJsonDepth);
  const json& msg = read.value;
  if (msg.is_discarded() || !msg.is_object()) return;
  const std::string* name = StringField(msg, "msg");
  if (!name) return;

  // Parameter messages name an existing parameter or are ignored.
  const auto paramIdx = IntField(msg, "paramIdx", 0, NParams() - 1);
  if (*name == "SPVFUI") {
    const auto value = NumberField(msg, "value");
    if (paramIdx && value) SendParameterValueFromUI(*paramIdx, *value);
  } else if (*name == "BPCFUI") {
    if (paramIdx) BeginInformHostOfParamChangeFromUI(*paramIdx);
  } else if (*name == "EPCFUI") {
    if (paramIdx) EndInformHostOfParamChangeFromUI(*paramIdx);
  } else if (*name == "SAMFUI") {
    const auto msgTag = IntField(msg, "msgTag");
    const auto ctrlTag = IntField(msg, "ctrlTag");
    if (!msgTag || !ctrlTag) return;
    // A "data" that is not a string counts as no data. Data that is not base64 is refused
    // whole: a request cut at a stray character would reach the plug-in as another request.
    std::vector<uint8_t> bytes;
    if (const std::string* base64 = StringField(msg, "data")) {
      std::optional<std::vector<uint8_t>> decoded = basetext::Base64DecodeStrict(*base64);
      if (!decoded || decoded->size() > static_cast<size_t>(INT_MAX)) {
        std::fprintf(stderr, "Stompforge: page message %d refused: its data is not base64\n",
                     *msgTag);
        return;
      }
      bytes = std::move(*decoded);
    }
    SendArbitraryMsgFromUI(*msgTag, *ctrlTag, static_cast<int>(bytes.size()),
                           bytes.empty() ? nullptr : bytes.data());
  } else if (*name == "SMMFUI") {
    const auto status = IntField(msg, "statusByte", 0, 255);
    const auto data1 = IntField(msg, "dataByte1", 0, 255);
    const auto data2 = IntField(msg, "dataByte2", 0, 255);
    if (status && data1 && data2)
      SendMidiMsgFromUI(IMidiMsg(0, static_cast<uint8_t>(*status), static_cast<uint8_t>(*data1),
                                 static_cast<uint8_t>(*data2)));
  } else if (*name == "SKPFUI") {
    const auto keyCode = IntField(msg, "keyCode");
    const std::string* utf8 = StringField(msg, "utf8");
    const auto shift = BoolField(msg, "S");
    const auto ctrl = BoolField(msg, "C");
    const auto alt = BoolField(msg, "A");
    const auto isUp = BoolField(msg, "isUp");
    if (!keyCode || !utf8 || !shift || !ctrl || !alt || !isUp) return;
    const IKeyPress key =
        ConvertToIKeyPress(static_cast<unsigned>(*keyCode), utf8->c_str(), *shift, *ctrl, *alt);
    if (*isUp)
      OnKeyUp(key);
    else
      OnKeyDown(key);
  }
}

}  // namespace plugin
