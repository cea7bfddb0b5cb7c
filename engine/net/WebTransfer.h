// The state of one web request, shared by the WebRequest, its awaiters and the pump that runs it.
// Internal to engine/net.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"

namespace engine::net::detail {

struct Transfer {
  // What to send.
  std::string url;
  std::string method;
  std::string body;
  bool hasBody = false;
  HeaderList headers;
  int timeout = 0;
  int stallTimeout = 0;
  int connectTimeout = 0;
  int64_t lowSpeedLimit = 0;
  int lowSpeedTime = 0;
  int64_t maxBytes = -1;
  int receiveBufferBytes = 0;
  std::filesystem::path caInfo;
  std::unique_ptr<DownloadHandler> handler;

  // While the pump runs it.
  WebRequestPump* pump = nullptr;
  size_t slot = 0;  // index in the pump's list
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool receiveFailed = false;
  bool responded = false;    // the handler heard the current response's status and headers
  bool tooLarge = false;     // the body passed maxBytes
  std::string receiveError;  // what the handler threw, if it did
  std::chrono::steady_clock::time_point lastActivity;  // the last bytes received (for the stall limit)
  std::string statusLine;
  // Over, waiting for the next early pump to publish the outcome below.
  bool finished = false;
  WebRequestResult finishedResult = WebRequestResult::InProgress;
  std::string finishedError;
  long finishedCode = 0;
  int finishedCurlCode = 0;

  // Outcome.
  bool sent = false;
  bool done = false;
  bool disposed = false;
  WebRequestResult result = WebRequestResult::InProgress;
  long responseCode = 0;
  std::string error;
  int curlCode = 0;
  HeaderList responseHeaders;
  uint64_t downloaded = 0;
  int64_t expected = -1;
};

}  // namespace engine::net::detail
