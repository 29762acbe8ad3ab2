/*
 * Builds the JavaScript text that hands values, messages and readings to the page. The Make
 * functions turn their numbers into text and binary data into quoted base64, then pass the pieces
 * to Call or OptionalCall, which both join them in CallWith. Nothing is executed or kept here:
 * each result is a new string, and no state is shared between calls.
 */
#include "framework/PageScripts.h"

#include <cmath>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "framework/NumberText.h"
#include "framework/UtilBase64.h"
#include "framework/UtilString.h"

namespace plugin {
namespace {

// Six digits after the point, as the page has always received them; JavaScript's own names
// for the values a decimal cannot write.
void AppendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
  } else {
    UtilString text;
    AppendFixed(text, value, 6);
    out += text.Get();
  }
}

std::string CallWith(std::string_view function, std::span<const std::string_view> args,
                     std::string_view separator) {
  std::string text(function);
  text += '(';
  bool isFirst = true;
  for (std::string_view arg : args) {
    if (!isFirst) text += separator;
    text += arg;
    isFirst = false;
  }
  text += ')';
  return text;
}

// The views may point at temporary strings made in the caller's braces; those live until the full
// call expression ends, by which time CallWith has copied them.
std::string Call(std::string_view function, std::initializer_list<std::string_view> args) {
  return CallWith(function, std::span(args.begin(), args.size()), ", ");
}

// "window.NAME?.(A,B)": the page may not define the function (yet). The readings' texts have
// always come without blanks.
std::string OptionalCall(std::string_view name, const std::vector<std::string>& args) {
  // The views borrow from args, which must stay unchanged until CallWith returns.
  const std::vector<std::string_view> views(args.begin(), args.end());
  std::string function = "window.";
  function += name;
  function += "?.";
  return CallWith(function, views, ",");
}

// Nothing is escaped, so text must hold no quote, backslash or line break. The callers pass
// base64, whose alphabet has none of these.
std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

std::string EncodeBase64(const void* data, int size) {
  if (!data || size <= 0) return {};
  // Every started group of three bytes becomes four characters: 3 bytes give 4, 4 bytes give 8.
  // The buffer has one byte more, which the returned string leaves out.
  const size_t encodedLen = 4 * ((static_cast<size_t>(size) + 2) / 3);
  std::vector<char> text(encodedLen + 1, '\0');
  util_base64encode(static_cast<const unsigned char*>(data), text.data(), size);
  return std::string(text.data(), encodedLen);
}

std::string MakeParameterValueScript(int paramIdx, double normalizedValue) {
  std::string value;
  AppendNumber(value, normalizedValue);
  return Call("SPVFD", {std::to_string(paramIdx), value});
}

std::string MakeControlValueScript(int ctrlTag, double normalizedValue) {
  std::string value;
  AppendNumber(value, normalizedValue);
  return Call("SCVFD", {std::to_string(ctrlTag), value});
}

std::string MakeControlMsgScript(int ctrlTag, int msgTag, int dataSize, const void* data) {
  const std::string base64 = EncodeBase64(data, dataSize);
  // This size counts the raw bytes, not the base64 characters. Null data with a positive dataSize
  // encodes to nothing, so the size drops to 0 to agree with the empty text.
  const int size = base64.empty() ? 0 : dataSize;
  return Call("SCMFD", {std::to_string(ctrlTag), std::to_string(msgTag), std::to_string(size),
                        Quoted(base64)});
}

std::string MakeArbitraryMsgScript(int msgTag, int dataSize, const void* data) {
  const std::string base64 = EncodeBase64(data, dataSize);
  // Unlike the control message, this counts base64 characters plus one: 3 bytes encode to 4
  // characters and are announced as 5.
  const size_t size = base64.empty() ? 0 : base64.size() + 1;
  return Call("SAMFD", {std::to_string(msgTag), std::to_string(size), Quoted(base64)});
}

std::string MakeMidiMsgScript(const IMidiMsg& msg) {
  return Call("SMMFD", {std::to_string(msg.mStatus), std::to_string(msg.mData1),
                        std::to_string(msg.mData2)});
}

std::string MakePageFunctionScript(std::string_view name, std::span<const long> numbers) {
  std::vector<std::string> args;
  for (const long number : numbers) args.push_back(std::to_string(number));
  return OptionalCall(name, args) + ";";
}

std::string MakePageFunctionBody(std::string_view name, size_t count) {
  std::vector<std::string> args;
  for (size_t i = 0; i < count; i++) args.push_back(PageFunctionArgument(i));
  return OptionalCall(name, args);
}

std::string PageFunctionArgument(size_t index) {
  std::string argument = "a";
  argument += std::to_string(index);
  return argument;
}

}  // namespace plugin
