/*
 * Drives transfers through one libcurl multi handle from two frame hooks. Start() lists a transfer
 * and configures an easy handle for it; Perform() moves the running ones, while curl's callbacks
 * feed headers and body to the transfer and its handler. An ended transfer passes through
 * MarkFinished(), which parks the outcome in its finished fields and queues it in finished_, and
 * Publish() later copies that outcome to the fields callers read. transfers_ shares ownership
 * until Publish() or Abort() unlists the entry, which keeps the raw pointers held by curl and
 * finished_ valid. running_ and stallWatched_ must change together with each add to or removal
 * from the multi handle.
 */
#include "engine/net/WebRequestPump.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/net/WebTransfer.h"

namespace engine::net {
namespace {

// Transfers beyond this number to one host wait inside curl for a free connection, and their stall
// clock runs meanwhile.
constexpr long kMaxHostConnections = 8;
constexpr long kMaxCachedConnections = 16;
constexpr size_t kMaxIdleEasyHandles = 16;

void GlobalInit() {
  // If the callable throws, call_once leaves the flag unset, so the next pump tries the
  // initialisation again.
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept for the life of the process: cleanup while another thread might use curl is unsafe.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
  });
}

// Also strips the CR LF that ends each header line from curl. The casts matter because isspace is
// undefined for negative char values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Lets a header set by the caller win over a default: names are compared without case, so
// "content-type" suppresses the pump's own "Content-Type".
bool HasHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (h.first.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(h.first[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return true;
  }
  return false;
}

// Body callback of curl. It counts as activity for the stall limit, enforces maxBytes, and tells
// the handler about the response before its first chunk. Only a return value of n lets the
// transfer go on.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<detail::Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = std::chrono::steady_clock::now();
  // With maxBytes 100 and 90 bytes received, a chunk of 10 is accepted and one of 11 is refused
  // whole. The sign test comes first because a negative limit means none.
  if (t->maxBytes >= 0 && t->downloaded + n > static_cast<uint64_t>(t->maxBytes)) {
    t->tooLarge = true;  // nothing past the limit reaches the handler
    return 0;
  }
  bool ok = false;
  try {  // nothing may unwind through libcurl
    // OnResponse waits for the first chunk because the response headers are complete by then.
    // Finish() makes the call for a response that had no body.
    if (!t->responded) {
      t->responded = true;
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      ok = t->handler->OnResponse(status, t->responseHeaders);
      if (!ok) t->receiveFailed = true;
    }
    if (!t->receiveFailed) ok = t->handler->Receive(data, n);
  } catch (const std::exception& e) {
    t->receiveError = e.what();
  }
  if (!ok) {
    t->receiveFailed = true;
    return 0;  // any count other than n stops the transfer with CURLE_WRITE_ERROR
  }
  t->downloaded += n;
  return n;
}

// Header callback of curl, called once per line, status line included. It also renews the stall
// clock.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<detail::Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = std::chrono::steady_clock::now();
  const std::string_view line = Trim(std::string_view(data, n));
  try {  // nothing may unwind through libcurl
    if (line.substr(0, 5) == "HTTP/") {
      // A new response (after a redirect or an interim 1xx): only the last one's headers count.
      t->statusLine.assign(line);
      t->responseHeaders.clear();
      // Lets the handler hear of the next response as well, since OnBody() and Finish() call
      // OnResponse only while this is false.
      t->responded = false;
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      t->responseHeaders.emplace_back(std::string(Trim(line.substr(0, colon))),
                                      std::string(Trim(line.substr(colon + 1))));
    }
  } catch (const std::exception&) {
    // A count other than n makes curl fail the transfer; as receiveFailed stays unset, Finish()
    // reports it as a ConnectionError.
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<detail::Transfer*>(user);
  // curl passes 0 while the size is unknown, so the last known size is kept. Returning anything
  // but 0 or curl's continue value would abort the transfer.
  if (dltotal > 0) t->expected = dltotal;
  return 0;
}

}  // namespace

WebRequestPump::WebRequestPump() {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("curl_multi_init failed");
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
}

WebRequestPump::~WebRequestPump() {
  if (player_) {
    // The hooks capture this, so they go before anything else is torn down.
    player_->RemoveHook(earlyHook_);
    player_->RemoveHook(lateHook_);
  }
  // The requests may outlive the pump: what finished gets its outcome, what still runs is aborted.
  while (!transfers_.empty()) {
    // The copy keeps the record alive while Abort() unlists it. Taking the last entry each time
    // means Unlist() only pops, and the loop ends once the list is empty.
    auto t = transfers_.back();
    const bool finished = t->finished;
    Abort(*t);
    t->result = finished ? t->finishedResult : WebRequestResult::Aborted;
    t->error = finished ? std::move(t->finishedError) : std::string("Request aborted");
    t->responseCode = finished ? t->finishedCode : 0;
    t->curlCode = finished ? t->finishedCurlCode : CURLE_ABORTED_BY_CALLBACK;
    t->done = true;
  }
  // Abort() has already taken the running handles out of the multi handle, so only idle ones are
  // left; they are freed before it.
  for (void* easy : idleEasy_) curl_easy_cleanup(static_cast<CURL*>(easy));
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

WebRequestPump& WebRequestPump::Of(Player& player) {
  auto& pump = player.state().Get<WebRequestPump>();
  // player_ is set by the first call, so the hooks are added once however often the pump is asked
  // for.
  if (!pump.player_) pump.Attach(player);
  return pump;
}

void WebRequestPump::Attach(Player& player) {
  player_ = &player;
  earlyHook_ = player.AddHook(FramePhase::Early, [this] { RunEarly(); });
  lateHook_ = player.AddHook(FramePhase::Late, [this] { RunLate(); });
}

// Pooled handles were reset by Release() and carry no options from an earlier request. The result
// is null when curl cannot create a handle; Start() turns that into a failed request.
void* WebRequestPump::AcquireEasy() {
  if (!idleEasy_.empty()) {
    void* easy = idleEasy_.back();
    idleEasy_.pop_back();
    return easy;
  }
  return curl_easy_init();
}

void WebRequestPump::Start(const std::shared_ptr<detail::Transfer>& transfer) {
  if (!player_)
    throw std::logic_error("WebRequestPump: not attached to a player (obtain it with WebRequestPump::Of)");
  detail::Transfer& t = *transfer;
  t.pump = this;
  t.slot = transfers_.size();
  // Listed before anything can fail, so that even a request that never runs is published by the
  // early pump like the others.
  transfers_.push_back(transfer);

  if (!t.handler->Begin()) {
    t.handler->End(false);
    MarkFinished(t, WebRequestResult::DataProcessingError,
                 t.handler->error().empty() ? "The download handler cannot receive" : t.handler->error(),
                 CURLE_WRITE_ERROR);
    return;
  }
  CURL* e = static_cast<CURL*>(AcquireEasy());
  if (!e) {
    t.handler->End(false);
    MarkFinished(t, WebRequestResult::ConnectionError, "Cannot create a transfer", CURLE_FAILED_INIT);
    return;
  }
  t.easy = e;
  // curl may leave the buffer untouched on an error; Finish() takes an empty one as a sign to use
  // curl's generic text.
  t.errorBuffer[0] = '\0';

  curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
  // The way back from an easy handle to its transfer, read in Perform() when curl reports
  // completion.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  // Keeps curl from using signals for its time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 32L);
  // file is left out here, so a server cannot redirect a request to a local file.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!t.caInfo.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, t.caInfo.c_str());
  if (t.receiveBufferBytes > 0) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(t.receiveBufferBytes));
  if (t.timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(t.timeout));
  if (t.connectTimeout > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(t.connectTimeout));
  if (t.lowSpeedLimit > 0 && t.lowSpeedTime > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(t.lowSpeedLimit));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.lowSpeedTime));
  }
  // An announced size past the limit is refused before any byte; the write callback stops the rest.
  if (t.maxBytes >= 0) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBytes));
  t.lastActivity = std::chrono::steady_clock::now();  // the stall limit counts from the start

  const bool head = t.method == "HEAD";
  const bool body = t.hasBody || t.method == "POST";
  if (head) {
    // Sending "HEAD" through CURLOPT_CUSTOMREQUEST would change only the word and leave curl
    // waiting for a body that never comes.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (body) {
    // The explicit size allows NUL bytes in the body and an empty POST. curl does not copy
    // CURLOPT_POSTFIELDS data, so t.body must not change while the transfer runs.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
    // CURLOPT_POSTFIELDS has switched curl to POST; this replaces only the method word, for
    // example with "PUT", and the body is still sent.
    if (t.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  } else if (t.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  }

  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& [name, value] : t.headers)
    append(value.empty() ? name + ";" : name + ": " + value);  // "Name;" sends an empty value
  if (!HasHeader(t.headers, "Expect")) append("Expect:");  // no 100-continue round trip
  if (body && !head && !HasHeader(t.headers, "Content-Type")) append("Content-Type: application/octet-stream");
  // curl keeps only a pointer to the list, so it has to live until Release() frees it.
  t.headerList = list;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

  if (const CURLMcode rc = curl_multi_add_handle(static_cast<CURLM*>(multi_), e); rc != CURLM_OK) {
    // The handle never joined the multi handle and the counters are not yet raised, so Release()
    // alone is enough here.
    Release(t);
    t.handler->End(false);
    MarkFinished(t, WebRequestResult::ConnectionError, curl_multi_strerror(rc), CURLE_FAILED_INIT);
    return;
  }
  ++running_;
  if (t.stallTimeout > 0) ++stallWatched_;
  // A new handle has no socket to wait on yet; the flag makes WaitForActivity() return at once so
  // that Perform() can start it.
  needsPerform_ = true;
}

void WebRequestPump::MarkFinished(detail::Transfer& t, WebRequestResult result, std::string error, int curlCode) {
  t.finished = true;
  t.finishedResult = result;
  t.finishedError = std::move(error);
  t.finishedCurlCode = curlCode;
  // A raw pointer is enough: transfers_ owns the record until Publish() or Abort() unlists it, and
  // Abort() erases the entry here too.
  finished_.push_back(&t);
}

void WebRequestPump::Release(detail::Transfer& t) {
  if (t.easy) {
    // The handle must already be out of the multi handle. The reset drops its pointers to the
    // transfer and to the header list, which is freed below.
    curl_easy_reset(t.easy);
    if (idleEasy_.size() < kMaxIdleEasyHandles) {
      idleEasy_.push_back(t.easy);
    } else {
      curl_easy_cleanup(t.easy);
    }
    t.easy = nullptr;
  }
  if (t.headerList) {
    curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
  }
}

// Removes in constant time by moving the last entry into the gap. With A, B, C, D, removing B
// gives A, D, C, and D's slot changes from 3 to 1. The order of transfers_ therefore carries no
// meaning.
void WebRequestPump::Unlist(detail::Transfer& t) {
  const size_t slot = t.slot;
  if (slot < transfers_.size() && transfers_[slot].get() == &t) {
    std::shared_ptr<detail::Transfer> keep = std::move(transfers_[slot]);
    if (slot + 1 != transfers_.size()) {
      transfers_[slot] = std::move(transfers_.back());
      transfers_[slot]->slot = slot;
    }
    transfers_.pop_back();
  }
  t.pump = nullptr;
}

void WebRequestPump::Abort(detail::Transfer& t) {
  // Nothing happens for a transfer that was already published or aborted, because Unlist() cleared
  // its pump.
  if (t.pump != this) return;
  if (t.finished) {
    // The handler has already been ended and the easy handle released, so only the pending
    // publication is dropped.
    finished_.erase(std::remove(finished_.begin(), finished_.end(), &t), finished_.end());
  } else {
    if (t.easy) {
      curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
      --running_;
      if (t.stallTimeout > 0) --stallWatched_;
      Release(t);
    }
    if (t.handler) t.handler->End(false);
  }
  Unlist(t);
}

// Moves the transfers and takes the finished ones out of the multi handle (their connections go
// back to the cache); their outcome waits for the early pump.
void WebRequestPump::Perform() {
  if (running_ == 0) return;
  needsPerform_ = false;
  CURLM* multi = static_cast<CURLM*>(multi_);
  int stillRunning = 0;
  curl_multi_perform(multi, &stillRunning);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    detail::Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    const CURLcode code = msg->data.result;  // msg is invalid once the handle is removed
    if (t) Finish(*t, code);
  }
  // Runs after completions are collected, so a transfer that ended in this very step is not taken
  // for a stalled one.
  FailStalled();
}

// The stall limit is ours rather than curl's low-speed check, which averages over a window of
// several seconds: here a transfer fails once no byte at all came for stallTimeout seconds.
void WebRequestPump::FailStalled() {
  if (stallWatched_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& shared : transfers_) {
    detail::Transfer& t = *shared;
    // With a limit of 5 seconds and the last byte at second 10, the transfer fails from second 15
    // on. Finished entries have no easy handle and are skipped. Marking one finished leaves
    // transfers_ unchanged, so the loop may go on.
    if (!t.easy || t.stallTimeout <= 0 || now - t.lastActivity < std::chrono::seconds(t.stallTimeout)) continue;
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
    --running_;
    --stallWatched_;
    Release(t);
    t.handler->End(false);
    MarkFinished(t, WebRequestResult::ConnectionError,
                 "Transfer stalled: no data for " + std::to_string(t.stallTimeout) + " seconds",
                 CURLE_OPERATION_TIMEDOUT);
  }
}

void WebRequestPump::RunLate() { Perform(); }

void WebRequestPump::RunEarly() {
  // Tests transfers_ rather than running_, because a request that failed in Start() never ran but
  // still has to be published.
  if (transfers_.empty()) return;  // idle frames cost nothing
  Perform();
  std::vector<detail::Transfer*> finished;
  finished.swap(finished_);
  for (detail::Transfer* t : finished) Publish(*t);
}

void WebRequestPump::Publish(detail::Transfer& t) {
  t.result = t.finishedResult;
  t.error = std::move(t.finishedError);
  t.responseCode = t.finishedCode;
  t.curlCode = t.finishedCurlCode;
  t.done = true;
  // Drops the pump's share of the record and clears t.pump, after which WaitBlocking() and Abort()
  // have nothing left to do for it.
  Unlist(t);
}

void WebRequestPump::Complete(detail::Transfer& t) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  // Other transfers move along in Perform(), but their outcomes stay queued for the early pump. A
  // request that failed in Start() is already finished and skips the loop.
  while (!t.finished && t.easy) {
    needsPerform_ = true;
    Perform();
    if (t.finished || !t.easy) break;
    int ready = 0;
    // Sleeps until a socket is ready, for at most 50 ms, or less when a stall limit falls due
    // sooner.
    curl_multi_poll(multi, nullptr, 0, PollBudget(50), &ready);
  }
  if (!t.finished) return;  // cannot happen: a sent transfer is finished or runs
  // Without this the next early pump would publish the transfer a second time.
  finished_.erase(std::remove(finished_.begin(), finished_.end(), &t), finished_.end());
  Publish(t);
}

void WebRequestPump::Finish(detail::Transfer& t, int curlCode) {
  const auto code = static_cast<CURLcode>(curlCode);
  // Has to be read before Release(), whose reset clears the handle's information.
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.finishedCode);
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
  --running_;
  if (t.stallTimeout > 0) --stallWatched_;

  // A response without a body is heard before the handler ends.
  if (code == CURLE_OK && !t.responded && !t.receiveFailed && !t.tooLarge) {
    t.responded = true;
    try {
      t.receiveFailed = !t.handler->OnResponse(t.finishedCode, t.responseHeaders);
    } catch (const std::exception& e) {
      t.receiveError = e.what();
      t.receiveFailed = true;
    }
  }

  WebRequestResult result;
  std::string error;
  int curlResult = code;
  // The flags are tested before the curl code: when OnBody() stops a transfer, curl reports just a
  // write error, which would otherwise pass for a ConnectionError.
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    result = WebRequestResult::DataProcessingError;
    error = "The response passes its limit of " + std::to_string(t.maxBytes) + " bytes";
    curlResult = CURLE_FILESIZE_EXCEEDED;
  } else if (t.receiveFailed) {
    result = WebRequestResult::DataProcessingError;
    curlResult = CURLE_WRITE_ERROR;
    // The handler's own message comes first, then the text of a caught exception, then a fixed
    // sentence.
    error = !t.handler->error().empty() ? t.handler->error()
            : !t.receiveError.empty()   ? t.receiveError
                                        : std::string("The download handler failed");
  } else if (code != CURLE_OK) {
    result = WebRequestResult::ConnectionError;
    error = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
  } else if (t.finishedCode >= 400) {
    // curl reports CURLE_OK for a 404, since it is not told to fail on error statuses, so
    // curlResult stays 0 and the body has gone to the handler.
    result = WebRequestResult::ProtocolError;
    error = t.statusLine.empty() ? "HTTP " + std::to_string(t.finishedCode) : t.statusLine;
  } else {
    result = WebRequestResult::Success;
  }
  // The handler hears true only for a success, so an error status ends it as failed. If it cannot
  // complete a success, the result is downgraded; an earlier failure keeps its own error.
  if (!t.handler->End(result == WebRequestResult::Success) && result == WebRequestResult::Success) {
    result = WebRequestResult::DataProcessingError;
    error = t.handler->error();
    curlResult = CURLE_WRITE_ERROR;
  }
  // Comes after the error text has been copied out and the handler has ended; the outcome is then
  // queued for publication.
  Release(t);
  MarkFinished(t, result, std::move(error), curlResult);
}

bool WebRequestPump::WaitForActivity(int maxMs) {
  if (transfers_.empty()) return false;
  // Here a pump run has work to do whatever the sockets say: an outcome to publish or a new handle
  // to start.
  if (!finished_.empty() || needsPerform_) return true;
  int ready = 0;
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, PollBudget(maxMs), &ready);
  return ready > 0;
}

int WebRequestPump::PollBudget(int maxMs) const {
  // Never below 0, which also keeps the bounds of the clamp below in order.
  int wait = std::max(0, maxMs);
  if (stallWatched_ > 0) {  // wake up in time for the earliest stall limit
    const auto now = std::chrono::steady_clock::now();
    for (const auto& t : transfers_) {
      if (!t->easy || t->stallTimeout <= 0) continue;
      const auto due = t->lastActivity + std::chrono::seconds(t->stallTimeout);
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
      // Each pass can only shorten the wait. With 50 ms allowed, a 5 second limit and the last
      // byte 4.98 seconds ago, 20 ms remain; an overdue transfer gives 0. Rounding up keeps the
      // wake-up from falling just short of the limit.
      wait = static_cast<int>(std::clamp<long long>(ms, 0, wait));
    }
  }
  return wait;
}

}  // namespace engine::net
