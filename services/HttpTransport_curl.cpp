/*
 * Performs one HTTP exchange on a libcurl easy handle, driven by a multi handle so that the loop
 * can look at shouldAbort and its own deadline between steps. WriteBody gathers the answer in a
 * Transfer on the caller's stack, and the answer is filled in only after the transfer has ended
 * well; otherwise the status stays 0 and a flag may tell why. Each call makes and frees its own
 * handles, so threads share nothing here but the one-time libcurl set-up.
 */
#include "services/HttpTransport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

struct Transfer {
  std::string body;
  std::size_t maxBodyBytes = 0;
  bool isTooLong = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Checked before the append, so the body never outgrows the limit. With a limit of 10 and 8
  // bytes held, 2 more fit, while 3 more make 11 and end the transfer. A limit of 0 refuses any
  // byte.
  if (transfer->body.size() + length > transfer->maxBodyBytes) {
    transfer->isTooLong = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->body.append(data, length);
  return length;
}

// Sockets must not leak into programs the application starts.
curl_socket_t OpenSocket(void*, curlsocktype, struct curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Adds the extra CA file to the system's trust store instead of replacing it.
CURLcode AddExtraCa(CURL*, void* sslContext, void* user) {
  const auto* caFile = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // An error here fails the TLS handshake, so an unreadable file ends the request instead of being
  // ignored.
  if (store == nullptr || X509_STORE_load_file(store, caFile->c_str()) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Threads that make their first request together wait here until the single set-up has finished.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlTransport final : public HttpTransport {
 public:
  HttpAnswer Perform(const HttpExchange& exchange) override {
    InitCurlOnce();
    HttpAnswer answer;
    if (exchange.shouldAbort && exchange.shouldAbort()) return answer;

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (easy == nullptr || multi == nullptr) {
      if (easy != nullptr) curl_easy_cleanup(easy);
      if (multi != nullptr) curl_multi_cleanup(multi);
      std::fputs("Stompforge http: could not create a transfer\n", stderr);
      return answer;
    }

    Transfer transfer;
    transfer.maxBodyBytes = exchange.maxBodyBytes;
    curl_slist* headers = nullptr;
    std::string authorization;
    std::string contentType;
    if (!exchange.bearerToken.empty()) {
      authorization = "Authorization: Bearer " + exchange.bearerToken;
      headers = curl_slist_append(headers, authorization.c_str());
    }
    if (!exchange.body.empty()) {
      contentType = "Content-Type: " + exchange.contentType;
      headers = curl_slist_append(headers, contentType.c_str());
      // The size is given explicitly, so a zero byte does not end the body early. libcurl keeps
      // only the pointer to the data, which holds because exchange outlives this blocking call.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(exchange.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange.body.data());
    } else {
      // libcurl would add a form content type to an empty POST.
      headers = curl_slist_append(headers, "Content-Type:");
      // An empty string with size 0 makes a POST without a body; without it libcurl would look for
      // the data through its read callback.
      if (exchange.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
      }
    }
    // A name with nothing after the colon removes the header. Without "Expect: 100-continue" a
    // larger body is sent at once instead of waiting for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    // Setting POSTFIELDS has already chosen POST, so that method needs nothing more. Any other
    // method, or a GET with a body, only has its name replaced.
    if (exchange.method == "GET" && exchange.body.empty())
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    else if (exchange.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());

    curl_easy_setopt(easy, CURLOPT_URL, exchange.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR,
                     exchange.allowLoopbackHttp ? "http,https" : "https");
    // A redirect comes back as an answer with its location, so that FetchFollowingRedirects can
    // check the target and decide on the token before the next hop.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which would not suit calls from several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, exchange.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, exchange.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Lets libcurl refuse an answer by its announced length before reading it; WriteBody still
    // counts the bytes of one that announces none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(exchange.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!exchange.extraCaFile.empty()) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, AddExtraCa);
      // AddExtraCa casts this pointer back to a std::string, so the two must change together.
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &exchange.extraCaFile);
    }

    curl_multi_add_handle(multi, easy);
    // A second limit beside libcurl's own. With the default 90000 and 95000 ms libcurl's time-out
    // comes first, and this one ends the wait if it does not. The steady clock ignores changes of
    // the system time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(exchange.waitMs);
    bool isGivenUp = false;
    bool isWaitOver = false;
    int running = 1;
    while (running > 0) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        isGivenUp = true;
        break;
      }
      // Looked at before the abort and the deadline, so a transfer that has just finished is not
      // thrown away as late.
      if (running == 0) break;
      if (exchange.shouldAbort && exchange.shouldAbort()) {
        isGivenUp = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        isWaitOver = true;
        break;
      }
      // Returns early on socket activity; the 50 ms cap bounds how long a rise of shouldAbort goes
      // unseen on a quiet connection.
      curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }

    CURLcode code = CURLE_OK;
    bool isDone = false;
    int queued = 0;
    // The multi interface reports a transfer's result only through these messages. A loop left
    // early normally finds none, so isDone stays false.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        code = message->data.result;
        isDone = true;
      }
    }

    // A body cut short by an error, an abort or a limit is never handed out.
    if (isDone && !isGivenUp && !isWaitOver && code == CURLE_OK && !transfer.isTooLong) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      answer.status = static_cast<int>(status);
      curl_header* header = nullptr;
      if (curl_easy_header(easy, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
          header != nullptr) {
        answer.hasRetryAfter = true;
        answer.retryAfter = header->value != nullptr ? header->value : "";
      }
      char* location = nullptr;
      // Null when the answer is no redirect. The string belongs to the easy handle, so it is
      // copied before the clean-up below.
      if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
          location != nullptr)
        answer.location = location;
      answer.body = std::move(transfer.body);
    } else {
      answer.timedOut = isWaitOver || (isDone && code == CURLE_OPERATION_TIMEDOUT);
      answer.unreachable = isDone && (code == CURLE_COULDNT_RESOLVE_HOST ||
                                      code == CURLE_COULDNT_RESOLVE_PROXY ||
                                      code == CURLE_COULDNT_CONNECT);
      if (isDone && code != CURLE_OK && !isGivenUp) {
        // No URL, secret or body in the log: only what kind of failure it was.
        std::fprintf(stderr, "Stompforge http: request failed: %s\n",
                     transfer.isTooLong ? "answer too long" : curl_easy_strerror(code));
      }
    }

    // The easy handle leaves the multi handle before either is freed, and the header list goes
    // last because the easy handle refers to it.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return answer;
  }
};

}  // namespace

HttpTransport& SystemHttpTransport() {
  static CurlTransport transport;
  return transport;
}
