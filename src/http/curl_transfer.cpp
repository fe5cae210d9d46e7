// The HTTP module (libquvix_http.so): outbound requests over libcurl, loaded on the first request
// so that a start maps none of libcurl's libraries.
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "http/multipart.h"
#include "platform/http_module.h"

namespace quvix::platform {

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  std::string* body;
  size_t limit;
  bool overflowed = false;
};

// Counts what libcurl hands over after decoding, so a small compressed answer cannot inflate
// past the limit; answering short makes libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t length = size * count;
  if (length > sink->limit - sink->body->size()) {
    sink->overflowed = true;
    return 0;
  }
  sink->body->append(data, length);
  return length;
}

long PositiveOr(int value, int fallback) { return value > 0 ? value : fallback; }

std::string Mib(size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Whether any byte of the request may have reached the peer. Failures that end before a
// connection exists say so by their code; otherwise libcurl's count of the request bytes it
// handed to the socket tells.
bool RequestMayHaveLeft(CURL* c, CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: return false;
    default: break;
  }
  long request_bytes = 0;
  if (curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &request_bytes) != CURLE_OK) return true;
  return request_bytes > 0;
}

// The seller's words for the usual ways a request fails; libcurl's own follow in brackets.
const char* ReasonInChinese(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "域名无法解析";
    case CURLE_COULDNT_CONNECT: return "连接被拒绝";
    case CURLE_OPERATION_TIMEDOUT: return "请求超时";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return "安全连接失败";
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "连接中断";
    default: return nullptr;
  }
}

Error TransferFailure(CURL* c, CURLcode rc) {
  const char* reason = ReasonInChinese(rc);
  const std::string message = reason ? std::string("请求失败: ") + reason + " (" + curl_easy_strerror(rc) + ")"
                                     : std::string("请求失败: ") + curl_easy_strerror(rc);
  if (RequestMayHaveLeft(c, rc)) return Fail(ErrorKind::OutcomeUnknown, message + " (请求可能已送达)");
  return Fail(ErrorKind::Transient, message);
}

// A handle of the request's own, or the thread's kept one (reset, its open connections kept).
CURL* HandleFor(const HttpRequest& request, std::unique_ptr<CURL, EasyDeleter>& own) {
  if (!request.reuse_connection) {
    own.reset(curl_easy_init());
    return own.get();
  }
  thread_local std::unique_ptr<CURL, EasyDeleter> kept(curl_easy_init());
  if (kept) curl_easy_reset(kept.get());
  return kept.get();
}

Result<HttpResponse> CurlPerform(const HttpRequest& request) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> own;
  CURL* c = HandleFor(request, own);
  if (!c) return Fail(ErrorKind::Transient, "HTTP 客户端初始化失败");

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    // A pasted value with a line break would smuggle in extra headers.
    if (HasLineBreak(name) || HasLineBreak(value)) return Fail(ErrorKind::InvalidInput, "请求头包含非法字符: " + name);
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* appended = curl_slist_append(headers.release(), line.c_str());
    headers.reset(appended);
  }

  // The form is sent as one body rather than through libcurl's parts: no file is opened again
  // after the caller's check, and a small upload goes out in one write with its headers.
  MultipartBody form;
  if (!request.multipart.empty()) {
    form = EncodeMultipart(request.multipart);
    const std::string line = "Content-Type: " + form.content_type;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  const std::string& body = request.multipart.empty() ? request.body : form.bytes;
  if (!request.multipart.empty() || !request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }

  HttpResponse response;
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  else if (request.method != "GET" && request.method != "POST")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  else if (request.method == "GET" && request.body.empty()) curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  Sink sink{&response.body, request.max_response_bytes};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, PositiveOr(request.connect_timeout_s, kDefaultConnectTimeoutS));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, PositiveOr(request.timeout_s, kDefaultTimeoutS));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, request.reuse_connection ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, request.accept_compressed ? "" : nullptr);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!request.proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, request.proxy.c_str());
  else curl_easy_setopt(c, CURLOPT_PROXY, "");  // never an inherited proxy from the environment

  CURLcode rc = curl_easy_perform(c);
  if (sink.overflowed || rc == CURLE_FILESIZE_EXCEEDED)
    return Fail(ErrorKind::OutcomeUnknown, "请求失败: 响应超过 " + Mib(request.max_response_bytes) + "，已中止");
  if (rc != CURLE_OK) return TransferFailure(c, rc);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(c, CURLH_HEADER, -1, h)) != nullptr;)
    response.headers.emplace_back(h->name, h->value);
  return response;
}

constexpr HttpOps kOps{CurlPerform};

}  // namespace

}  // namespace quvix::platform

extern "C" __attribute__((visibility("default"))) const void* quvix_http_ops() { return &quvix::platform::kOps; }
