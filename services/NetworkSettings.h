#pragma once
// Every address, port, time-out and size limit the online services use, in one record.
// The program runs on the compiled-in defaults; tests replace the record before they start
// any work (the fake service's address, its certificate, the loopback-http switch).

#include <cstddef>
#include <string>

struct NetworkSettings {
  // Origin of the TONE3000 service: scheme and host (and port), no trailing slash.
  std::string apiBase = "https://www.tone3000.com";
  // Public OAuth client id of the program, sent with the sign-in and the token refresh.
  std::string clientId = "c4l_ylu_Yd6QrZ0yJf4UiR3tHz7EqM2pQd1WgM2n";
  int callbackPort = 53170;
  std::string noticesUrl = "https://stompforge.app/notices/manifest.json";
  std::string updatePageUrl = "https://stompforge.app/download";
  // The pages the page's donation and website links open.
  std::string donationPageUrl = "https://stompforge.app/donate";
  std::string websiteUrl = "https://stompforge.app/";
  // PEM file of extra trusted certificates, added to the system's store (tests: the
  // fake service's certificate). Empty: only the system's store.
  std::string extraCaFile;
  // Test switch: plain http is allowed to a loopback address. Off in the program.
  bool allowLoopbackHttp = false;

  long requestTimeoutMs = 90000;
  long answerWaitMs = 95000;
  long feedTimeoutMs = 15000;
  long feedWaitMs = 20000;
  // The sign-in waits signInRounds x signInRoundMs for its callback, looking at its cancel
  // flags and panel at least once a round.
  int signInRounds = 240;
  long signInRoundMs = 1000;

  // Longest answer bodies accepted; a longer one is a failed request, never a cut one.
  std::size_t maxJsonBodyBytes = std::size_t{8} << 20;
  std::size_t maxCaptureBodyBytes = std::size_t{64} << 20;
  std::size_t maxFeedBodyBytes = std::size_t{256} << 10;
};

// A copy of the current record; any thread.
NetworkSettings CurrentNetworkSettings();
// Replaces the record; meant for start-up and tests, before requests run.
void SetNetworkSettings(const NetworkSettings& settings);
