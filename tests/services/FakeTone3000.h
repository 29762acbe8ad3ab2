#pragma once
// Starts tests/services/fake_tone3000.py on free ports of 127.0.0.1 with a certificate
// made here by the openssl command, scripts its answers and reads its request log. The
// fake stops when this object goes (and by itself when idle).

#include "services/NetworkSettings.h"
#include "tests/support/TestFolder.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>
#include <cstdio>
#include <string>

class FakeTone3000 {
 public:
  FakeTone3000();
  ~FakeTone3000();
  FakeTone3000(const FakeTone3000&) = delete;
  FakeTone3000& operator=(const FakeTone3000&) = delete;

  int TlsPort() const { return tlsPort_; }
  int OtherTlsPort() const { return otherTlsPort_; }
  int PlainPort() const { return plainPort_; }
  // "https://127.0.0.1:<tls port>"
  std::string Base() const;
  std::string CaFile() const;

  // The answers for a path (query ignored), used in order, the last one repeating.
  void Route(const std::string& path, const nlohmann::json& answers);
  // Every request seen: port, method, path, body, bearer (null when none), contentType,
  // userAgent.
  nlohmann::json Log();
  // Appended to the query of the sign-in redirect from now on, e.g. "&tone_id=7".
  void AuthorizeExtra(const std::string& query);
  // Forgets every route and the request log.
  void Clear();
  // Defaults pointed at this fake: API base, notices feed "/notices.json", CA file.
  NetworkSettings Settings() const;

 private:
  nlohmann::json Command(const nlohmann::json& command);

  testsupport::TempFolder folder_;
  pid_t pid_ = -1;
  FILE* toFake_ = nullptr;
  FILE* fromFake_ = nullptr;
  int tlsPort_ = 0;
  int otherTlsPort_ = 0;
  int plainPort_ = 0;
};
