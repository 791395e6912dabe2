#include "platform/linux/CurlUpdateTransport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace lumereth {

namespace {

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool tooLarge = false;
  std::stop_token stop;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->limit) {
    transfer->tooLarge = true;
    return 0;  // anything short of `bytes` aborts the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(context)->stop.stop_requested() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

long milliseconds(double seconds) { return static_cast<long>(std::ceil(std::max(seconds, 0.001) * 1000)); }

void require(CURLcode code, const char* what) {
  if (code != CURLE_OK) throw UpdateTransportError(std::string("Could not set up the request (") + what + "): " +
                                                   curl_easy_strerror(code));
}

}  // namespace

UpdateResponse CurlUpdateTransport::fetch(const UpdateRequest& request, std::stop_token stop) {
  // Global set-up is not thread-safe against itself; once per process is enough.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw UpdateTransportError("Could not set up the request");
  CURL* easy = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  // Headers curl would add on its own ("Accept: */*") are replaced by ours; nothing else is sent.
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) throw UpdateTransportError("Could not set up the request");
    (void)headers.release();
    headers.reset(grown);
  }

  Transfer transfer{{}, limits_.maximumBodyBytes, false, stop};
  const long idleSeconds = std::max(1L, static_cast<long>(std::ceil(std::min(request.timeout, limits_.idleTimeout))));
  require(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()), "address");
  require(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"), "protocols");
  require(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L), "redirects");
  require(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L), "method");
  require(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()), "headers");
  require(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L), "certificate check");
  require(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L), "host check");
  require(curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)), "credentials");
  require(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE)), "credentials");
  require(curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L), "connection reuse");
  require(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L), "signals");
  require(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(std::min(request.timeout, limits_.idleTimeout))),
          "connect time-out");
  require(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(limits_.totalTimeout)), "total time-out");
  // Less than one byte a second for the idle time counts as a stalled server.
  require(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L), "idle time-out");
  require(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds), "idle time-out");
  require(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maximumBodyBytes)),
          "size limit");
  require(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive), "receiver");
  require(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer), "receiver");
  require(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L), "cancellation");
  require(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress), "cancellation");
  require(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer), "cancellation");

  char detail[CURL_ERROR_SIZE] = {};
  require(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail), "error text");

  const CURLcode result = curl_easy_perform(easy);
  if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
    throw UpdateTransportError("the answer is larger than " + std::to_string(limits_.maximumBodyBytes) + " bytes");
  if (result == CURLE_ABORTED_BY_CALLBACK) throw UpdateTransportError("the check was cancelled");
  if (result == CURLE_OPERATION_TIMEDOUT) throw UpdateTransportError("the server did not answer in time");
  if (result != CURLE_OK) throw UpdateTransportError(detail[0] ? detail : curl_easy_strerror(result));

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return UpdateResponse{std::move(transfer.body), static_cast<int>(status)};
}

}  // namespace lumereth
