#pragma once
// What a test's window procedure was sent, in the order it came.

#include <vector>

#include "windowing/system/winlayer_types.h"

struct SeenMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class SeenMessages : public std::vector<SeenMessage> {
 public:
  // The messages `msg`, in order.
  std::vector<SeenMessage> Only(UINT msg) const {
    std::vector<SeenMessage> out;
    for (const SeenMessage& s : *this)
      if (s.msg == msg) out.push_back(s);
    return out;
  }
  int Count(UINT msg) const { return static_cast<int>(Only(msg).size()); }
  int Count(UINT msg, WPARAM wParam) const {
    int n = 0;
    for (const SeenMessage& s : *this) n += s.msg == msg && s.wParam == wParam;
    return n;
  }
};
