#pragma once
// The script calls that carry values and messages to the page. Numbers are written
// independent of the locale, and a text is always whole: it is sized to fit its data, never cut
// into broken JavaScript. The page defines SPVFD, SCVFD, SCMFD, SAMFD and SMMFD. Any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "framework/IMidiMsg.h"

namespace plugin {

// "SPVFD(3, 0.500000)".
std::string MakeParameterValueScript(int paramIdx, double normalizedValue);
// "SCVFD(4, 0.250000)".
std::string MakeControlValueScript(int ctrlTag, double normalizedValue);
// "SCMFD(4, 9, 3, 'YWJj')": the data as base64; size 0 sends ''.
std::string MakeControlMsgScript(int ctrlTag, int msgTag, int dataSize, const void* data);
// "SAMFD(7, 5, 'YWJj')": the second number is the base64 text's length plus one, 0 for no data.
std::string MakeArbitraryMsgScript(int msgTag, int dataSize, const void* data);
// "SMMFD(144, 60, 100)".
std::string MakeMidiMsgScript(const IMidiMsg& msg);

// "window.__StompforgeLevels?.(500000,0);": calls the page's function of that name, when the
// page defines one, with whole numbers.
std::string MakePageFunctionScript(std::string_view name, std::span<const long> numbers);
// "window.__StompforgeLevels?.(a0,a1)": the same call as a fixed function body whose numbers
// arrive as the arguments named by PageFunctionArgument(0), (1)...
std::string MakePageFunctionBody(std::string_view name, size_t count);
std::string PageFunctionArgument(size_t index);

// Standard base64 of size bytes; empty for no data.
std::string EncodeBase64(const void* data, int size);

}  // namespace plugin
